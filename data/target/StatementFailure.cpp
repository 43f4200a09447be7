#include "data/target/StatementFailure.h"

#include "text/Gbk.h"

namespace k2 {

DataError statementFailure(const std::string& target, std::string_view gbkStatement,
                           const std::string& why) {
    return DataError("The target database " + target + " could not run the statement \"" +
                     text::gbkToUtf8(gbkStatement) + "\": " + why);
}

DataError targetFailure(const std::string& target, std::string_view what, const std::string& why) {
    return DataError("The target database " + target + " could not " + std::string(what) + ": " +
                     why);
}

}  // namespace k2
