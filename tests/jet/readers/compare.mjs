// Compares `jetutil dump` of a database with what mdb-reader and mdbtools
// read from it, table by table. Rows are compared as sorted lists: the three
// readers agree on the rows but not always on their order (overflow rows).
//   node compare.mjs JETUTIL DB
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
const [jetutil, db] = process.argv.slice(2);
if (!jetutil || !db) {
  console.error("usage: node compare.mjs JETUTIL DB");
  process.exit(2);
}

function run(cmd, args) {
  return execFileSync(cmd, args, { encoding: "utf8", maxBuffer: 1 << 30 });
}

// table line -> sorted row lines
function byTable(text) {
  const tables = new Map();
  let current = null;
  for (const line of text.split("\n")) {
    if (line === "") continue;
    if (line.startsWith("table\t")) {
      current = { header: line, rows: [] };
      tables.set(line.split("\t")[1], current);
    } else if (line.startsWith("row\t") && current) {
      current.rows.push(line);
    } else {
      throw new Error(`unexpected line: ${line.slice(0, 80)}`);
    }
  }
  for (const t of tables.values()) t.rows.sort();
  return tables;
}

const ours = byTable(run(jetutil, ["dump", db]));
let failures = 0;
for (const reader of ["mdb-reader", "mdbtools"]) {
  const theirs = byTable(run(process.execPath, [path.join(here, "dump.mjs"), reader, db]));
  const names = new Set([...ours.keys(), ...theirs.keys()]);
  for (const name of names) {
    const a = ours.get(name), b = theirs.get(name);
    if (!a || !b) {
      console.error(`${reader}: table ${name} ${a ? "missing from theirs" : "missing from ours"}`);
      failures++;
      continue;
    }
    if (a.header !== b.header) {
      console.error(`${reader}: table ${name} columns differ\n  ours:   ${a.header}\n  theirs: ${b.header}`);
      failures++;
    }
    if (a.rows.length !== b.rows.length) {
      console.error(`${reader}: table ${name} has ${a.rows.length} rows here, ${b.rows.length} there`);
      failures++;
    }
    let shown = 0;
    for (let i = 0; i < Math.min(a.rows.length, b.rows.length) && shown < 3; i++) {
      if (a.rows[i] !== b.rows[i]) {
        console.error(`${reader}: table ${name} differs\n  ours:   ${a.rows[i].slice(0, 300)}\n  theirs: ${b.rows[i].slice(0, 300)}`);
        failures++;
        shown++;
      }
    }
  }
  console.log(`${reader}: ${names.size} tables compared`);
}
process.exit(failures ? 1 : 0);
