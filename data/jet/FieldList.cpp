#include "data/jet/FieldList.h"

#include <memory>

#include "data/Connection.h"
#include "data/Dataset.h"
#include "text/Trim.h"

namespace k2 {

std::string GetFieldList(Connection& connection, std::string_view prefix,
                         std::string_view tableName) {
    // A query of its own for this one call; it goes away with the call.
    auto query = std::make_unique<Query>(&connection);
    query->close();
    query->clearSql();
    query->addSql("select descend from tabledef where fver='k2' and ftable='" +
                  std::string(tableName) + "' order by fid ");
    query->open();
    if (query->isEmpty()) return {};

    std::string list;
    query->first();
    while (!query->eof()) {
        list.append(prefix);
        list.append(query->fieldAsText("descend"));
        list.push_back(',');
        query->next();
    }
    query->close();
    query.reset();

    if (!list.empty()) list = text::trim(list);
    // The list ends with the comma written after its last entry.
    if (RPos(",", list) > 0) list.pop_back();
    return list;
}

std::int32_t RPos(std::string_view sub, std::string_view text) {
    const size_t m = sub.size();
    for (size_t i = text.size(); i >= 1; --i) {
        // The bytes from position i on, fewer where the text ends sooner.
        if (text.substr(i - 1, m) == sub) return static_cast<std::int32_t>(i);
    }
    return -1;
}

}  // namespace k2
