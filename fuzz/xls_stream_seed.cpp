// Writes the workbook stream of an .xls file to a file of its own: the seeds
// of fuzz_xls_stream are made from workbook fixtures with it.
//   xls_stream_seed IN.xls OUT
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.xls OUT\n", argv[0]);
        return 2;
    }
    gsf_init();
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(argv[1], &error);
    GsfInfile* ole = input ? gsf_infile_msole_new(input, &error) : nullptr;
    if (input) g_object_unref(input);
    if (!ole) {
        std::fprintf(stderr, "%s: no OLE2 compound file\n", argv[1]);
        return 1;
    }
    GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook");
    if (!stream) stream = gsf_infile_child_by_name(ole, "Book");
    g_object_unref(ole);
    if (!stream) {
        std::fprintf(stderr, "%s: no workbook stream\n", argv[1]);
        return 1;
    }
    std::vector<guint8> bytes(static_cast<std::size_t>(gsf_input_size(stream)));
    const bool ok = bytes.empty() || gsf_input_read(stream, bytes.size(), bytes.data());
    g_object_unref(stream);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!ok || !out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::fprintf(stderr, "%s: cannot copy the workbook stream\n", argv[1]);
        return 1;
    }
    std::fclose(out);
    return 0;
}
