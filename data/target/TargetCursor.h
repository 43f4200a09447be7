// A result of the target database held in memory, so that nothing stays
// open on the database; fields read by name as Qt's drivers type them.
#pragma once

#include <QStringList>
#include <QVariant>
#include <memory>
#include <string>
#include <vector>

#include "data/Backend.h"
#include "data/target/TargetRunner.h"

namespace k2 {

using TargetRows = std::vector<std::vector<QVariant>>;

// A value as TargetCursor::text reads it (GBK; null gives "").
std::string targetText(const QVariant& v);
// The column of a result that a field name matches (ASCII letters in any
// case), or -1.
int targetColumn(const QStringList& names, std::string_view gbkName);

class TargetCursor : public Cursor {
public:
    // The target and the statement's text (GBK) name the result in messages,
    // which are built only when a read fails.
    TargetCursor(std::shared_ptr<const RunnerContext> context,
                 std::shared_ptr<const std::string> statement, QStringList names, TargetRows rows)
        : context_(std::move(context)),
          statement_(std::move(statement)),
          names_(std::move(names)),
          rows_(std::move(rows)) {}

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

    std::string source() const;

    std::shared_ptr<const RunnerContext> context_;
    std::shared_ptr<const std::string> statement_;
    QStringList names_;
    TargetRows rows_;
};

}  // namespace k2
