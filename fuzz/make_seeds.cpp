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

#include "../tools/it_writer.h"
#include "../tools/mod_writer.h"
#include "../tools/module_writers_a.h"
#include "../tools/module_writers_b.h"
#include "../tools/s3m_writer.h"
#include "fuzz_support.h"
#include "image_fixtures.h"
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

static std::string mod_seed(const ModShape &shape)
{
    std::string bytes;
    if (mod_build(bytes, &shape) != 0) {
        fprintf(stderr, "cannot build a MOD seed\n");
        exit(1);
    }
    return bytes;
}

static std::string s3m_seed(uint32_t channels, uint16_t version,
                            const std::vector<S3mSampleShape> &samples)
{
    S3mShape shape;
    memset(&shape, 0, sizeof shape);
    shape.channels = channels;
    shape.patterns = 2;
    shape.version = version;
    shape.panning = 1;
    shape.samples = samples.data();
    shape.sample_count = (uint32_t)samples.size();
    std::string bytes;
    if (s3m_build(bytes, &shape) != 0) {
        fprintf(stderr, "cannot build an S3M seed\n");
        exit(1);
    }
    return bytes;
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

/* An IT module of spec's shape, its samples of the given storings. */
static std::string it_seed(uint32_t channels, uint32_t patterns, uint32_t instruments,
                           int old_instruments, const char *message,
                           const std::vector<ItSampleSpec> &samples)
{
    ItModuleSpec spec;
    memset(&spec, 0, sizeof spec);
    spec.channels = channels;
    spec.patterns = patterns;
    spec.rows = 16;
    spec.samples = (uint32_t)samples.size();
    for (size_t i = 0; i < samples.size(); i++)
        spec.sample[i] = samples[i];
    spec.instruments = instruments;
    spec.old_instruments = old_instruments;
    spec.message = message;
    std::string bytes;
    if (it_build(bytes, &spec) != 0) {
        fprintf(stderr, "cannot build an IT seed\n");
        exit(1);
    }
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
    /* PNGs whose image data inflates past the need (zero rows): the decoder
     * keeps the surplus in a buffer doubled to hold it, far past the
     * oracle's slack at this size. Twice the need, plain and interlaced,
     * and a stream cut short of its final block. */
    const uint32_t side = 512;
    uint64_t plain = (uint64_t)(side * 3 + 1) * side;
    std::string interlaced = fixture_png_rows(side, side, 32, 1);
    std::string cut = fixture_deflate_zeros(plain + plain / 2);
    cut.resize(cut.size() * 5 / 6);
    seed("fuzz_image", "png_twice_the_need",
         fixture_png(side, side, 8, 2, 0, fixture_deflate_zeros(2 * plain)));
    seed("fuzz_image", "png_interlaced_twice_the_need",
         fixture_png(side, side, 8, 6, 1, fixture_deflate(interlaced + interlaced)));
    seed("fuzz_image", "png_surplus_cut_short",
         fixture_png(side, side, 8, 2, 0, cut));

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
    mw_le32(chunks, 5);
    chunks += "hello";
    chunks += "PNAM";
    mw_le32(chunks, 32);
    chunks += std::string(32, 'p') + "FX00";
    mw_le32(chunks, 140);
    chunks += std::string(128, '\0');
    mw_le32(chunks, 8);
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
    /* One module of each further format with its headers read before the
     * library sees it: an 8-bit and a 16-bit sample, one stated past the
     * end. */
    const std::vector<ModuleSample> some = {{300, 300, false}, {400, 400, true}, {6000, 50, false}};
    seed("fuzz_music", "some.mtm", mtm_module(some));
    seed("fuzz_music", "some.669", s669_module({{300, 300, false}, {200, 200, false}}));
    seed("fuzz_music", "some.stm", stm_module(some));
    seed("fuzz_music", "some.okt", okt_module(some));
    seed("fuzz_music", "some.ptm", ptm_module(some));
    seed("fuzz_music", "some.ult", ult_module(some));
    seed("fuzz_music", "some.dsm", dsm_module(some));
    seed("fuzz_music", "some.far", far_module(some));
    seed("fuzz_music", "some.amf", amf_module(some));
    seed("fuzz_music", "asylum.amf", asylum_module(some));
    seed("fuzz_music", "some.psm", psm_module(some));
    seed("fuzz_music", "some.mt2", mt2_module(some));
    seed("fuzz_music", "xm.umx", umx_module(xm_module(2, 1, 64, xm_instruments(1, {32, 0, 0, 32})), "XM"));
    /* IT modules: samples plain in each layout and compressed as IT 2.14
     * and 2.15 does, sample and instrument mode, old instruments, a song
     * message, a compressed sample stated far longer than its data, and
     * compressed samples in a packed module, whose padding is short. */
    const std::vector<ItSampleSpec> it_plain = {
        {200, 0, 0, 0, IT_STORE_PLAIN}, {200, 0, 1, 0, IT_STORE_PLAIN},
        {200, 0, 0, 1, IT_STORE_PLAIN}, {200, 0, 1, 1, IT_STORE_PLAIN}};
    const std::vector<ItSampleSpec> it_packed = {
        {300, 0, 0, 0, IT_STORE_214}, {300, 0, 1, 0, IT_STORE_214},
        {300, 0, 0, 0, IT_STORE_215}, {300, 0, 1, 1, IT_STORE_215}};
    seed("fuzz_music", "plain.it", it_seed(4, 2, 0, 0, NULL, it_plain));
    std::string it_compressed = it_seed(4, 2, 0, 0, NULL, it_packed);
    seed("fuzz_music", "compressed.it", it_compressed);
    seed("fuzz_music", "instruments.it", it_seed(6, 2, 5, 0, "song message", it_packed));
    seed("fuzz_music", "old_instruments.it",
         it_seed(4, 1, 3, 1, NULL, {{300, 0, 0, 0, IT_STORE_214}, {300, 0, 1, 0, IT_STORE_PLAIN}}));
    seed("fuzz_music", "stated_long.it",
         it_seed(4, 1, 0, 0, NULL, {{32, 400000, 1, 0, IT_STORE_215}}));
    seed("fuzz_music", "compressed_it.mmcmp",
         mmcmp_pack(it_compressed, (uint32_t)it_compressed.size() / 2 + 1, MMCMP_CODES));
    /* MOD: 31 samples under a signature, 15 under none, ADPCM, data cut
     * short, and a pattern count from an order past the song. */
    ModShape mod = mod_shape_minimal();
    seed("fuzz_music", "tune.mod", mod_seed(mod));
    mod.signature = NULL;
    mod.samples = 3;
    seed("fuzz_music", "old.mod", mod_seed(mod));
    mod.signature = "8CHN";
    mod.channels = 8;
    mod.adpcm = 1;
    seed("fuzz_music", "adpcm.mod", mod_seed(mod));
    mod = mod_shape_minimal();
    mod.samples = 4;
    mod.sample_words = 300;
    mod.cut_bytes = 1000;
    seed("fuzz_music", "cut.mod", mod_seed(mod));
    mod = mod_shape_minimal();
    mod.patterns = 5;
    mod.song_length = 2;
    mod.stray_order = 4;
    seed("fuzz_music", "stray.mod", mod_seed(mod));
    /* S3M: every sample format, pointers that repeat and overlap, data
     * stated past the end. */
    S3mSampleShape adpcm = {64, 0, 1, S3M_ALL_DATA, 0, 0};
    S3mSampleShape same = {64, 0, 0, 0, 1, 0}, inside = {64, 0, 0, 0, 1, 1};
    seed("fuzz_music", "formats.s3m",
         s3m_seed(4, 2, {{64, 0, 0, S3M_ALL_DATA, 0, 0}, {64, S3M_16BIT, 0, S3M_ALL_DATA, 0, 0},
                         {64, S3M_STEREO, 0, S3M_ALL_DATA, 0, 0},
                         {64, S3M_STEREO | S3M_16BIT, 0, S3M_ALL_DATA, 0, 0}, adpcm}));
    seed("fuzz_music", "signed.s3m", s3m_seed(8, 1, {{64, S3M_16BIT, 0, S3M_ALL_DATA, 0, 0}}));
    seed("fuzz_music", "shared.s3m",
         s3m_seed(4, 2, {{64, 0, 0, S3M_ALL_DATA, 0, 0}, same, inside}));
    seed("fuzz_music", "past_the_end.s3m",
         s3m_seed(4, 2, {{64, 0, 0, S3M_ALL_DATA, 0, 0}, {600000, S3M_16BIT, 0, 40, 0, 0}}));
    /* Past the library's 239 samples: empty places given again, samples
     * the patterns never play freed, notes with and without instruments
     * for its search, and 4-bit ADPCM samples left without a place. */
    std::vector<XmInstrument> many = xm_instruments(11, {16, 0, 0, 16}, 24);
    for (size_t k = 0; k < many.size(); k++)
        for (size_t j = 0; j < 24; j += 5) {
            many[k][j] = k % 3 == 0 ? XmSample{0, 0, 0, 0} : XmSample{40, 0, 0xad, 36};
            if (j % 2)
                many[k][j].type = 0x10;
        }
    std::string cells = std::string("\x83\x31\x02\x81\x20\x31\x05\x00\x00\x00", 10);
    seed("fuzz_music", "past_the_table.xm", xm_module(4, 2, 16, many, "", cells));
    seed("fuzz_music", "past_the_table.mmcmp",
         mmcmp_pack(xm_module(4, 2, 16, many, "", cells), 4000, MMCMP_CODES));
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
