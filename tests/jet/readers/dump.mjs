// Prints the user tables of an Access file in the text form of `jetutil dump`
// (docs/jetutil.md), read by one of two readers we did not write:
//   node dump.mjs mdb-reader DB [TABLE...]   (npm package mdb-reader)
//   node dump.mjs mdbtools DB [TABLE...]     (mdb-export, column types from mdb-reader)
// The password, if any, comes from JETUTIL_PASSWORD as for jetutil.
import { readFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import MDBReader from "mdb-reader";

const TYPE_NAMES = {
  boolean: "boolean", byte: "byte", integer: "int", long: "long", currency: "currency",
  float: "float", double: "double", datetime: "datetime", binary: "binary", text: "text",
  ole: "ole", memo: "memo", repid: "guid", numeric: "numeric", complex: "complex",
};

export function escapeText(s) {
  let out = "";
  for (const ch of s) {
    const c = ch.codePointAt(0);
    if (ch === "\\") out += "\\\\";
    else if (ch === "\t") out += "\\t";
    else if (ch === "\n") out += "\\n";
    else if (ch === "\r") out += "\\r";
    else if (c < 0x20 || c === 0x7f) out += "\\x" + c.toString(16).padStart(2, "0");
    else out += ch;
  }
  return out;
}

// "-12.5" -> "-12.5000" (currency) or canonical "-12.5" (numeric: no trailing zeros).
function decimalText(s, fixedScale) {
  s = String(s).trim();
  let neg = s.startsWith("-");
  if (neg || s.startsWith("+")) s = s.slice(1);
  let [int, frac = ""] = s.split(".");
  int = int.replace(/^0+(?=\d)/, "") || "0";
  if (fixedScale !== undefined) frac = frac.padEnd(fixedScale, "0");
  else frac = frac.replace(/0+$/, "");
  const body = frac ? `${int}.${frac}` : int;
  if (/^[0.]*$/.test(body)) neg = false;
  return (neg ? "-" : "") + body;
}

function pad(n, w = 2) { return String(n).padStart(w, "0"); }
function dateText(d) {
  const t = new Date(Math.round(d.getTime() / 1000) * 1000);
  return `${pad(t.getUTCFullYear(), 4)}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())} ` +
         `${pad(t.getUTCHours())}:${pad(t.getUTCMinutes())}:${pad(t.getUTCSeconds())}`;
}

function guidText(s) {
  const g = String(s).replace(/[{}]/g, "").toUpperCase();
  return `{${g}}`;
}

// A value from mdb-reader.
function fromReader(type, v) {
  if (v === null || v === undefined) return type === "boolean" ? "false" : "\\N";
  switch (type) {
    case "boolean": return v ? "true" : "false";
    case "byte": case "integer": case "long": case "complex": return String(v);
    case "float": case "double": return String(v);
    case "currency": return decimalText(v, 4);
    case "numeric": return decimalText(v);
    case "datetime": return dateText(v);
    case "binary": case "ole": return Buffer.from(v).toString("hex");
    case "repid": return guidText(v);
    default: return escapeText(String(v));
  }
}

// A field of mdb-export's CSV; quoted tells "" (empty text) from NULL.
function fromExport(type, text, quoted) {
  if (!quoted && text === "") return type === "boolean" ? "false" : "\\N";
  switch (type) {
    case "boolean": return text === "1" || text.toUpperCase() === "TRUE" ? "true" : "false";
    case "byte": case "integer": case "long": case "complex": return String(Number(text));
    case "float": return String(Math.fround(Number(text)));
    case "double": return String(Number(text));
    case "currency": return decimalText(text, 4);
    case "numeric": return decimalText(text);
    case "datetime": return text;
    case "binary": case "ole": return text.toLowerCase();
    case "repid": return guidText(text);
    default: return escapeText(text);
  }
}

// RFC 4180 records with quoted fields, as mdb-export writes them.
function parseCsv(text) {
  const rows = [];
  let row = [], field = "", quoted = false, inQuotes = false, i = 0;
  const endField = () => { row.push({ text: field, quoted }); field = ""; quoted = false; };
  while (i < text.length) {
    const c = text[i];
    if (inQuotes) {
      if (c === '"') {
        if (text[i + 1] === '"') { field += '"'; i += 2; continue; }
        inQuotes = false; i++; continue;
      }
      field += c; i++; continue;
    }
    if (c === '"') { inQuotes = true; quoted = true; i++; continue; }
    if (c === ",") { endField(); i++; continue; }
    if (c === "\n" || c === "\r") {
      endField(); rows.push(row); row = [];
      i += c === "\r" && text[i + 1] === "\n" ? 2 : 1;
      continue;
    }
    field += c; i++;
  }
  if (field !== "" || quoted || row.length) { endField(); rows.push(row); }
  return rows;
}

function main() {
  const [mode, db, ...wanted] = process.argv.slice(2);
  if (!mode || !db) {
    console.error("usage: node dump.mjs mdb-reader|mdbtools DB [TABLE...]");
    process.exit(2);
  }
  const password = process.env.JETUTIL_PASSWORD || undefined;
  const reader = new MDBReader(readFileSync(db), password ? { password } : {});
  const names = wanted.length ? wanted : reader.getTableNames();
  const out = [];
  for (const name of names) {
    const table = reader.getTable(name);
    const columns = table.getColumns();
    out.push(["table", escapeText(name),
              ...columns.map((c) => `${escapeText(c.name)}:${TYPE_NAMES[c.type] ?? c.type}`)].join("\t"));
    if (mode === "mdb-reader") {
      for (const r of table.getData()) {
        out.push(["row", ...columns.map((c) => fromReader(c.type, r[c.name]))].join("\t"));
      }
    } else if (mode === "mdbtools") {
      const csv = execFileSync("mdb-export", ["-b", "hex", "-D", "%Y-%m-%d %H:%M:%S", "-T", "%Y-%m-%d %H:%M:%S",
                                              db, name], { encoding: "utf8", maxBuffer: 1 << 30 });
      const records = parseCsv(csv).slice(1);  // the first is the header
      for (const rec of records) {
        out.push(["row", ...columns.map((c, i) => fromExport(c.type, rec[i]?.text ?? "", rec[i]?.quoted ?? false))].join("\t"));
      }
    } else {
      console.error(`unknown reader ${mode}`);
      process.exit(2);
    }
  }
  process.stdout.write(out.map((l) => l + "\n").join(""));
}

main();
