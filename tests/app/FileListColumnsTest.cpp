// The file dialog's list: sizes, folders and dates in the messages' language
// rather than the locale's (KiB, "Folder", an English date).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QTimer>
#include <chrono>

#include "LanguageGuard.h"
#include "TestSupport.h"
#include "app/FileListColumns.h"

namespace {

struct SizeCase {
    const char* name;
    qint64 bytes;
    const char* shown;
};

class FileSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FileSize, IsShownInBytesKbMbOrGbWithoutKiB) {
    k2test::LanguageGuard chinese(k2::Language::Chinese);
    EXPECT_EQ(k2::fileSizeText(GetParam().bytes).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileSize,
    ::testing::Values(SizeCase{"EmptyFile", 0, "0 字节"},
                      SizeCase{"JustBelowOneKb", 1023, "1023 字节"},
                      SizeCase{"OneKb", 1024, "1.0 KB"}, SizeCase{"AWorkbook", 5632, "5.5 KB"},
                      SizeCase{"Tens", 51200, "50 KB"},
                      SizeCase{"Megabytes", 3 * 1024 * 1024 + 300 * 1024, "3.3 MB"},
                      SizeCase{"Gigabytes", qint64{5} * 1024 * 1024 * 1024, "5.0 GB"}),
    [](const auto& info) { return info.param.name; });

TEST(FileListColumns, ShowsAFolderAsFolderAndDatesAsYearMonthDayHourMinute) {
    k2test::LanguageGuard chinese(k2::Language::Chinese);
    k2test::TempDir dir;
    std::filesystem::create_directory(dir / "商品");
    k2test::writeFile(dir / "a.xls", std::string(2048, 'x'));
    QFileSystemModel files;
    k2::FileListColumns list;
    list.setSourceModel(&files);
    // The model reads the folder on a thread of its own.
    QEventLoop loop;
    QObject::connect(&files, &QFileSystemModel::directoryLoaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(2), &loop, [&loop] { loop.exit(1); });
    files.setRootPath(QString::fromStdString(dir.path().string()));
    ASSERT_EQ(loop.exec(), 0) << "the folder was not read within 2 minutes";
    const auto row = [&](const char* name) {
        return list.mapFromSource(files.index(QString::fromStdString((dir / name).string())));
    };
    const QModelIndex folder = row("商品"), book = row("a.xls");
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(book.isValid());
    EXPECT_EQ(list.data(folder.siblingAtColumn(1), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(list.data(folder.siblingAtColumn(2), Qt::DisplayRole).toString(), "文件夹");
    EXPECT_EQ(list.data(book.siblingAtColumn(1), Qt::DisplayRole).toString(), "2.0 KB");
    const QDateTime modified = files.lastModified(list.mapToSource(book));
    EXPECT_EQ(list.data(book.siblingAtColumn(3), Qt::DisplayRole).toString(),
              modified.toString("yyyy-MM-dd hh:mm"));
    EXPECT_EQ(list.data(book, Qt::DisplayRole).toString(), "a.xls");
}

}  // namespace
