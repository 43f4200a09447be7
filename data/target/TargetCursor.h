// A result of the target database held in memory, so that nothing stays
// open on the database; fields read by name as Qt's drivers type them.
#pragma once

#include <QStringList>
#include <QVariant>
#include <string>
#include <vector>

#include "data/Backend.h"

namespace k2 {

using TargetRows = std::vector<std::vector<QVariant>>;

class TargetCursor : public Cursor {
public:
    // source names the statement and the target for messages (UTF-8).
    TargetCursor(std::string source, QStringList names, TargetRows rows)
        : source_(std::move(source)), names_(std::move(names)), rows_(std::move(rows)) {}

    int rowCount() const override { return static_cast<int>(rows_.size()); }
    bool hasField(std::string_view gbkName) const override { return find(gbkName) >= 0; }
    std::string text(int row, std::string_view gbkName) const override;
    std::int32_t integer(int row, std::string_view gbkName) const override;
    double number(int row, std::string_view gbkName) const override;

private:
    int find(std::string_view gbkName) const;
    const QVariant& value(int row, std::string_view gbkName) const;
    double parseNumber(int row, std::string_view gbkName, const QVariant& v,
                       const char* what) const;
    [[noreturn]] void failConversion(int row, std::string_view gbkName, const QVariant& v,
                                     const char* what) const;

    std::string source_;  // UTF-8, for messages
    QStringList names_;
    TargetRows rows_;
};

// The source of a statement's result, for the cursor's messages.
std::string cursorSource(const std::string& target, const PreparedStatement& statement);

}  // namespace k2
