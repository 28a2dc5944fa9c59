/* make_hostile_images DIR: the image reproducers of bench/hostile_images.sh,
 * one directory each under DIR holding the bitmap entry `img` and a
 * `demo.xmlz` that shows it for a second: HDR size lines past 32 bits, a
 * 1x1 PNG whose image data inflates to 1.6 GB, a 5000x5000 baseline JPEG
 * of 3,000 scans, a progressive JPEG with and without a padding byte
 * before its frame, and a top-down BMP. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "../tests/image_fixtures.h"
#include "file_system.h"

static void write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fs_open(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
}

/* A CompressedBlob: the size, little-endian, then the zlib stream. */
static std::string blob(const std::string &text)
{
    uLongf length = compressBound(text.size());
    std::string stream(length, '\0');
    compress2((Bytef *)&stream[0], &length, (const Bytef *)text.data(), text.size(), 9);
    stream.resize(length);
    return image_le32((uint32_t)text.size()) + stream;
}

/* One bitmap, a scene with nothing in it, and a layer of one second. */
static std::string document(void)
{
    const char *sections[11] = {
        "", "", "", "", "", "", "<b filename=\"img\"/>", "", "", "<s/>",
        ("<t><l id=\"1\" space_before=\"0\" length=\"100\" offset=\"0\" type=\"0\" posx=\"0\" "
         "posy=\"0\" posz=\"0\" rotx=\"0\" roty=\"0\" rotz=\"0\" pers=\"0\"/></t><t/><t/><t/>")};
    std::string x = "<?xml version=\"1.0\"?>";
    for (int s = 1; s <= 11; s++)
        x += "<section" + std::to_string(s) + ">" + sections[s - 1] + "</section" +
             std::to_string(s) + ">";
    return x;
}

int main(int argc, char **argv)
{
    argv = fs_main_args(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: make_hostile_images DIR\n");
        return 1;
    }
    std::string dir = argv[1];
    fs_make_dir(dir.c_str(), 0755);
    const std::string tail("\x02\x02\x00\x08\x00", 5);
    struct Case {
        const char *name;
        std::string image;
    } cases[] = {
        {"hdr_height_4294967297", fixture_hdr("-Y 4294967297 +X 8", tail)},
        {"hdr_width_4294967304", fixture_hdr("-Y 1 +X 4294967304", tail)},
        {"hdr_height_minus_4294967295", fixture_hdr("-Y -4294967295 +X 8", tail)},
        {"png_1x1_inflating_to_1600mb",
         fixture_png(1, 1, 8, 0, 0, fixture_deflate_zeros(1600ull << 20))},
        {"jpeg_5000x5000_3000_scans", fixture_jpeg(0xc0, 5000, 5000, 1, 3000)},
        {"jpeg_progressive", fixture_jpeg(0xc2, 16, 16, 1, 1)},
        {"jpeg_progressive_padding_before_frame",
         fixture_jpeg(0xc2, 16, 16, 1, 1, std::string(1, '\0'))},
        {"bmp_16x16_top_down", fixture_bmp(16, -16, 16)},
    };
    for (const Case &c : cases) {
        std::string at = dir + "/" + c.name;
        fs_make_dir(at.c_str(), 0755);
        write_file(at + "/img", c.image);
        write_file(at + "/demo.xmlz", blob(document()));
        printf("%s\n", c.name);
    }
    return 0;
}
