// The connections and datasets that the commands work on, under the names the
// window gives them. One object lives as long as the window (or the batch
// command) that owns it.
#pragma once

#include "data/Connection.h"
#include "data/Dataset.h"

namespace k2 {

struct DataComponents {
    DataComponents();

    // Connections first: members are destroyed in reverse order, so every
    // dataset goes before the connection it works through.
    Connection excel_ADOConnection;  // the workbook
    Connection AccADOConnection;     // the mapping store format.mdb
    Connection ADOConnection2;       // the target database

    Table Excel_ADOTable{&excel_ADOConnection};  // worksheet "Sheet1$"
    Query drdc_ADOQuery1{&AccADOConnection};     // mapping rows of spda
    Query drdc_ADOQuery2{&AccADOConnection};     // mapping rows of spdw
    Query ADOQuery1{&ADOConnection2};            // the barcode duplicate check
    Query spbhADOQuery{&ADOConnection2};         // category code width, highest product number
    Query storedNumberQuery{&ADOConnection2};    // whether a product number is stored
    Query storedBarcodesQuery{&ADOConnection2};  // which barcodes of the rows ahead are stored
    Query dr_ADOQuery1{&ADOConnection2};         // insert into spda; the clear command
    Query dr_ADOQuery2{&ADOConnection2};         // insert into spdw
};

// Closes the target connection and connects it again through the data-link
// file next to the executable.
void reopenTarget(DataComponents& dc);

}  // namespace k2
