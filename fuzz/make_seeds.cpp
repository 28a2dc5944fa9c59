/* make_seeds SAMPLE.dpk SAMPLE.xm OUT: writes the seed corpora of the fuzz
 * targets, one directory per target under OUT, from the sample demo and
 * from small inputs like the tests' fixtures (every image format the
 * bitmap section takes, minimal packs, documents and meshes). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "fuzz_support.h"
#include "../tools/module_writers_a.h"
#include "packed_module.h"
#include "xm_module.h"

static std::string out_dir;

static void seed(const char *target, const std::string &name, const std::string &bytes)
{
    std::string dir = out_dir + "/" + target;
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
}

static std::string read_file(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(1);
    }
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

static std::string inflate_blob(const std::string &blob)
{
    uint32_t size = (uint8_t)blob[0] | (uint8_t)blob[1] << 8 | (uint8_t)blob[2] << 16 |
                    (uint32_t)(uint8_t)blob[3] << 24;
    std::string text(size, '\0');
    uLongf length = size;
    if (uncompress((Bytef *)&text[0], &length, (const Bytef *)blob.data() + 4, blob.size() - 4) !=
        Z_OK)
        exit(1);
    return text;
}

static void append_bytes(void *context, void *data, int size)
{
    ((std::string *)context)->append((const char *)data, (size_t)size);
}

static std::string float_bytes(float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    return fuzz_le32(v);
}

/* n vertices, u texture-coordinate sets, then the indices. */
static std::string mesh_blob(uint32_t n, uint8_t u, const std::vector<uint32_t> &indices)
{
    std::string b = fuzz_le32(n) + std::string(1, (char)u);
    for (uint32_t k = 0; k < n * 3 + n * 2 * u + n * 3; k++)
        b += float_bytes((float)k * 0.25f);
    for (uint32_t i : indices)
        b += fuzz_le32(i);
    return b;
}

static const char minimal_document[] =
    "<?xml version=\"1.0\"?><section1/><section2/><section3/><section4/><section5/>"
    "<section6/><section7/><section8/><section9/><section10/>"
    "<section11><track/><track/><track/><track/></section11><music file=\"sample.xm\"/>";

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: make_seeds SAMPLE.dpk SAMPLE.xm OUT\n");
        return 1;
    }
    out_dir = argv[3];
    mkdir(out_dir.c_str(), 0755);

    std::vector<FuzzEntry> entries = fuzz_pack_entries(argv[1], false, "");

    /* Entries of the sample: compressed ones for inflation, their text for
     * the documents and meshes; the smallest image as it is. */
    std::vector<FuzzEntry> small;
    for (const FuzzEntry &e : entries) {
        const char *dot = strrchr(e.name.c_str(), '.');
        std::string kind = dot ? dot + 1 : "";
        if (kind == "xmlz" || kind == "mshz")
            seed("fuzz_inflate", e.name, e.bytes);
        if (kind == "xmlz") {
            seed("fuzz_document", e.name, inflate_blob(e.bytes));
            seed("fuzz_xml_shape", e.name, inflate_blob(e.bytes));
        }
        if (kind == "mshz")
            seed("fuzz_mesh", e.name, inflate_blob(e.bytes));
        if (e.name == "flare.tga")
            seed("fuzz_image", e.name, e.bytes);
        if (e.bytes.size() < 1024)
            small.push_back(e);
    }

    /* Packs: the sample's small entries, one entry, none, a duplicate name
     * and a name that climbs out of the extraction directory. */
    std::vector<std::pair<std::string, std::string>> packs = {
        {"small.dpk", fuzz_pack_bytes(small)},
        {"one.dpk", fuzz_pack_bytes({FuzzEntry{"a", "hello"}})},
        {"empty.dpk", fuzz_pack_bytes({})},
        {"twice.dpk", fuzz_pack_bytes({FuzzEntry{"a", "first"}, FuzzEntry{"a", "second"}})},
        {"climb.dpk", fuzz_pack_bytes({FuzzEntry{"../../x", "out"}, FuzzEntry{"sub/y", "in"}})},
    };
    for (auto &p : packs) {
        seed("fuzz_pack_reader", p.first, p.second);
        seed("fuzz_pack_tools", p.first, p.second);
    }

    std::string empty_blob = fuzz_compressed_blob((const uint8_t *)"", 0);
    seed("fuzz_inflate", "empty", empty_blob);
    seed("fuzz_inflate", "minimal",
         fuzz_compressed_blob((const uint8_t *)minimal_document, sizeof minimal_document - 1));
    seed("fuzz_document", "minimal", minimal_document);
    /* Each construct the XML parser reads: byte order mark, line ends,
     * UTF-8, references, declarations, comments, sections, quotes. */
    seed("fuzz_xml_shape", "minimal", minimal_document);
    seed("fuzz_xml_shape", "utf8",
         "\xef\xbb\xbf<a>\xc3\xa9\r\n<b x=\"&#233;\xe2\x82\xac\"/>\r\n</a>");
    seed("fuzz_xml_shape", "declared",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<a t='&#x41;&#65;&amp;'>te&#x20ac;xt<b/></a>");
    seed("fuzz_xml_shape", "markup",
         "<!DOCTYPE a><a><!-- <b> --><![CDATA[<c>]]><?xml version=\"1\"?><d e=f/></a>");
    seed("fuzz_mesh", "triangle", mesh_blob(3, 1, {0, 1, 2}));
    seed("fuzz_mesh", "two_sets", mesh_blob(4, 2, {0, 1, 2, 0, 2, 3}));

    /* Every format the bitmap section decodes, 8x8, grey to RGBA. */
    uint8_t pixels[8 * 8 * 4];
    for (int k = 0; k < (int)sizeof pixels; k++)
        pixels[k] = (uint8_t)(k * 37);
    float hdr[8 * 8 * 3];
    for (int k = 0; k < 8 * 8 * 3; k++)
        hdr[k] = (float)k / 64.0f;
    for (int c = 1; c <= 4; c++) {
        std::string png, bmp, tga, jpg;
        stbi_write_png_to_func(append_bytes, &png, 8, 8, c, pixels, 8 * c);
        stbi_write_bmp_to_func(append_bytes, &bmp, 8, 8, c, pixels);
        stbi_write_tga_to_func(append_bytes, &tga, 8, 8, c, pixels);
        stbi_write_jpg_to_func(append_bytes, &jpg, 8, 8, c, pixels, 90);
        std::string n = std::to_string(c);
        seed("fuzz_image", "c" + n + ".png", png);
        seed("fuzz_image", "c" + n + ".bmp", bmp);
        seed("fuzz_image", "c" + n + ".tga", tga);
        seed("fuzz_image", "c" + n + ".jpg", jpg);
    }
    std::string hdr_bytes;
    stbi_write_hdr_to_func(append_bytes, &hdr_bytes, 8, 8, 3, hdr);
    seed("fuzz_image", "c3.hdr", hdr_bytes);
    seed("fuzz_image", "c1.pgm", "P5\n8 8\n255\n" + std::string((const char *)pixels, 64));
    seed("fuzz_image", "c3.ppm", "P6\n8 8\n255\n" + std::string((const char *)pixels, 192));
    /* A 2x2 RGB PSD: header, empty colour mode, resources and layers,
     * then raw (uncompressed) planes. */
    std::string psd("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\2\0\0\0\2\0\x08\0\3", 26);
    psd += std::string(12, '\0') + std::string("\0\0", 2) + std::string(12, '\x7f');
    seed("fuzz_image", "c3.psd", psd);

    seed("fuzz_music", "sample.xm", read_file(argv[2]));
    /* Modules whose headers state what their data does not hold: samples
     * of every format past the end, offsets that wrap back, and the chunks
     * after the instruments. */
    seed("fuzz_music", "formats.xm",
         xm_module(4, 2, 64, {{{64, 0, 0, 64}, {64, 0x10, 0, 64}, {64, 0x20, 0, 64},
                               {64, 0x30, 0, 64}, {64, 0, 0xad, 48}}}));
    seed("fuzz_music", "past_the_end.xm", xm_module(4, 1, 64, {{{6000000, 0x10, 0, 100}}}));
    seed("fuzz_music", "wrapping.xm", xm_module(4, 1, 64, {xm_wrapping_samples(0x20, 4, 400)}));
    std::string chunks = "text";
    xm_put32(chunks, 5);
    chunks += "hello";
    chunks += "PNAM";
    xm_put32(chunks, 32);
    chunks += std::string(32, 'p') + "FX00";
    xm_put32(chunks, 140);
    chunks += std::string(128, '\0');
    xm_put32(chunks, 8);
    chunks += std::string(8, 'd');
    seed("fuzz_music", "chunks.xm", xm_module(2, 1, 64, xm_instruments(1, {32, 0, 0, 32}), chunks));
    seed("fuzz_music", "many_patterns.xm", xm_module(2, 250, 1, {}));
    /* Packed modules, each way the library unpacks them: stored blocks,
     * 8- and 16-bit codes of changing width, deltas, PowerPacker's runs. */
    std::string formats =
        xm_module(4, 2, 64, {{{64, 0, 0, 64}, {64, 0x10, 0, 64}, {64, 0x20, 0, 64}}});
    seed("fuzz_music", "stored.mmcmp", mmcmp_pack(formats, 256, MMCMP_STORED));
    seed("fuzz_music", "codes.mmcmp", mmcmp_pack(formats, 400, MMCMP_CODES));
    seed("fuzz_music", "deltas.mmcmp", mmcmp_pack(formats, 400, MMCMP_DELTA_CODES));
    seed("fuzz_music", "codes16.mmcmp", mmcmp_pack(formats, 400, MMCMP_CODES16));
    seed("fuzz_music", "deltas16.mmcmp", mmcmp_pack(formats, 400, MMCMP_DELTA_CODES16));
    seed("fuzz_music", "runs.pp20", pp20_pack(formats));
    seed("fuzz_music", "wrapping.pp20",
         pp20_pack(xm_module(4, 1, 64, {xm_wrapping_samples(0x20, 4, 400)})));
    std::string sample = read_file(argv[2]);
    seed("fuzz_music", "sample.mmcmp", mmcmp_pack(sample, (uint32_t)sample.size() / 3 + 1,
                                                  MMCMP_DELTA_CODES));
    seed("fuzz_music", "sample.pp20", pp20_pack(sample));
    /* The other formats whose loaders the charge follows, with samples
     * plain, 16-bit, packed and stated past the end. */
    seed("fuzz_music", "stereo.wav", wav_module(2, 16, 4000, 4000, true));
    seed("fuzz_music", "waves.pat", pat_module({{300, 0, 300}, {400, 1, 400}, {9000, 1, 50}}));
    seed("fuzz_music", "samples.dbm",
         dbm_module(6, 2, 64, {{300, 1, 300}, {200, 2, 400}, {90000, 1, 20}}));
    seed("fuzz_music", "samples.med",
         med_module(4, 2, 16, {{300, 0, 300}, {200, 0x10, 200}, {200, 0x20, 200}}));
    seed("fuzz_music", "samples.mdl",
         mdl_module(4, 2, 64, {{300, 0, 300}, {200, 1, 400}, {90000, 0x04, 60}}));
    seed("fuzz_music", "samples.dmf",
         dmf_module(4, 2, 16, {{300, 0, 300}, {200, 2, 400}, {90000, 4, 60}}));
    seed("fuzz_music", "samples.ams", ams_module(4, 2, {{300, 0, 300}, {90000, 0x80, 60}}));
    seed("fuzz_music", "tune.abc", "X:1\nT:t\nK:C\nCDEF|\n");
    return 0;
}
