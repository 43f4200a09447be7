// The workbook reader's record decoder: the input is the workbook stream
// itself, put into a sound OLE2 container before it is read, so that every
// mutation reaches the records rather than breaking the container.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdint>

#include "FuzzSupport.h"
#include "XlsExercise.h"

namespace {

void writeContainer(const std::string& path, const std::uint8_t* data, std::size_t size) {
    GError* error = nullptr;
    GsfOutput* out = gsf_output_stdio_new(path.c_str(), &error);
    if (!out) k2fuzz::fault("cannot create " + path);
    GsfOutfile* ole = gsf_outfile_msole_new(out);
    GsfOutput* stream = gsf_outfile_new_child(ole, "Workbook", FALSE);
    if (size > 0) gsf_output_write(stream, size, data);
    gsf_output_close(stream);
    g_object_unref(stream);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    gsf_output_close(out);
    g_object_unref(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gsf_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const k2fuzz::ScratchFile file("stream.xls");
    writeContainer(file.path(), data, size);
    const k2fuzz::OpenFilesCheck files;
    k2fuzz::exerciseWorkbook(file.path());
    return 0;
}
