#include <gtest/gtest.h>

#include "data/target/MultiRowInsert.h"

TEST(MultiRowInsert, RepeatsTheValuesListThatEndsAnInsertOfOneRow) {
    struct Case {
        const char* sql;
        const char* two;  // for two rows; nullptr: not an insert of one row of values
    } cases[] = {
        {"insert into spda (a,b) \nvalues (?,?) ", "insert into spda (a,b) \nvalues (?,?),(?,?)"},
        {"INSERT INTO t (a) VALUES(?)", "INSERT INTO t (a) VALUES(?),(?)"},
        {"insert into t (a,b) values (?, coalesce(?, 1))",
         "insert into t (a,b) values (?, coalesce(?, 1)),(?, coalesce(?, 1))"},
        {"insert into t (a,b) values (?, 'x)')", "insert into t (a,b) values (?, 'x)'),(?, 'x)')"},
        {"insert into t (a) values (?) -- the end", nullptr},
        {"insert into t (a) values (?) returning a", nullptr},
        {"insert into t (a) select ? from u", nullptr},
        {"insert into t (a) values ('unclosed", nullptr},
        {"insert into t (a) values (?) where 'values (?)'", nullptr},
        {"insert into t (myvalues) select ?", nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        const bool made = k2::multiRowInsert(c.sql, 2, out);
        EXPECT_EQ(made, c.two != nullptr) << c.sql;
        EXPECT_EQ(out, c.two ? c.two : "untouched") << c.sql;
    }
}
