// Prints the table names of an Access file and the rows of one table as
// mdb-reader reads them: node dump.mjs FILE TABLE
import MDBReader from "mdb-reader";
import { readFileSync } from "fs";

const reader = new MDBReader(readFileSync(process.argv[2]));
console.log(JSON.stringify(reader.getTableNames()));
const table = reader.getTable(process.argv[3]);
console.log(JSON.stringify(table.getColumnNames()));
for (const row of table.getData()) console.log(JSON.stringify(table.getColumnNames().map((c) => row[c])));
