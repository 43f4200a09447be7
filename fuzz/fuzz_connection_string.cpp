// The connection-string parser over any text, and the strings the system
// builds around any path: the path must read back exactly as it went in,
// and the fixed keys beside it must keep their values.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "data/ConnectionString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const k2::ConnectionString cs = k2::ConnectionString::parse(text);
    for (const auto& [key, value] : cs.entries()) {
        if (key.empty()) k2fuzz::fault("an entry with an empty key");
        if (!cs.has(key)) k2fuzz::fault("an entry that get() does not find");
        (void)cs.untrimmedValue(key);
    }

    // The input as a path (paths never hold a NUL byte).
    if (text.find('\0') != std::string_view::npos) return 0;
    const std::string path(text);
    const auto workbook = k2::ConnectionString::parse(k2::workbookConnectionString(path));
    if (workbook.untrimmedValue("Data Source") != path)
        k2fuzz::fault("the workbook path does not read back: \"" + path + "\" reads \"" +
                      workbook.untrimmedValue("Data Source") + "\"");
    if (workbook.value("Extended Properties") != "Excel 8.0")
        k2fuzz::fault("the workbook path changes Extended Properties: \"" + path + "\"");
    if (workbook.value("Provider") != "Microsoft.Jet.OLEDB.4.0")
        k2fuzz::fault("the workbook path changes Provider: \"" + path + "\"");

    const auto store = k2::ConnectionString::parse(k2::mappingStoreConnectionString(path));
    if (store.untrimmedValue("Data Source") != path)
        k2fuzz::fault("the mapping-store path does not read back: \"" + path + "\"");
    if (store.value("Jet OLEDB:Database Password") != "")
        k2fuzz::fault("the mapping-store path sets a password: \"" + path + "\"");

    const std::string dir = path + "/";
    const auto target = k2::ConnectionString::parse(k2::targetConnectionString(dir));
    if (target.untrimmedValue("FILE NAME") != dir + "目标数据库连接.udl")
        k2fuzz::fault("the data-link path does not read back: \"" + dir + "\"");
    return 0;
}
