// Prints every table of an Access file that mdb-reader can read, system
// tables included, one line per row ("TABLE<TAB>JSON of the row"), sorted, so
// that the compaction tests can compare a database with its compacted copy.
//   node compact_dump.mjs DB [OLD=NEW,...]
// The optional map renumbers table ids in the columns that hold them
// (MSysObjects.Id and .ParentId, MSysACEs.ObjectId). Tables mdb-reader cannot
// read are listed as "TABLE<TAB>unreadable". The password comes from
// JETUTIL_PASSWORD.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "readers", "package.json"));
const { default: MDBReader } = await import(require.resolve("mdb-reader"));

const [db, mapText = ""] = process.argv.slice(2);
const idMap = new Map(mapText.split(",").filter(Boolean).map((p) => p.split("=").map(Number)));
const idColumns = { MSysObjects: ["Id", "ParentId"], MSysACEs: ["ObjectId"] };
const password = process.env.JETUTIL_PASSWORD || undefined;
const reader = new MDBReader(readFileSync(db), password ? { password } : {});

function text(value) {
  if (value instanceof Date) return `date:${value.getTime()}`;
  if (Buffer.isBuffer(value) || value instanceof Uint8Array) return `hex:${Buffer.from(value).toString("hex")}`;
  if (typeof value === "bigint") return `big:${value}`;
  return value;
}

const lines = [];
for (const name of reader.getTableNames({ normalTables: true, systemTables: true, linkedTables: false })) {
  lines.push(`${name}\t#table`);
  let rows;
  try {
    rows = reader.getTable(name).getData();
  } catch {
    lines.push(`${name}\tunreadable`);
    continue;
  }
  for (const row of rows) {
    for (const column of idColumns[name] ?? []) {
      if (idMap.has(row[column])) row[column] = idMap.get(row[column]);
    }
    const values = Object.keys(row).sort().map((k) => [k, text(row[k])]);
    lines.push(`${name}\t${JSON.stringify(values)}`);
  }
}
lines.sort();
process.stdout.write(lines.map((l) => l + "\n").join(""));
