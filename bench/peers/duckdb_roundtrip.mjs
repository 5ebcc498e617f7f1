// The round trip of `varnelo-cli convert` in DuckDB on two threads: every
// field read as text, written back as CSV; with --order, sorted by the first
// column on the way (read + ORDER BY + write). --long-lines lets a line be
// hundreds of megabytes long (one huge cell, a row of a million cells), which
// DuckDB's defaults refuse.
//
//   node bench/peers/duckdb_roundtrip.mjs IN OUT [--order] [--long-lines]
import { DuckDBInstance } from '@duckdb/node-api';

const [input, output, ...flags] = process.argv.slice(2);
const quoted = (path) => `'${path.replaceAll("'", "''")}'`;
// Held to 4 GB on a shared machine: it asks for far more on a row of a
// million cells (and then fails, which the benchmark reports).
const instance = await DuckDBInstance.create(':memory:', { threads: '2', memory_limit: '4GB' });
const connection = await instance.connect();
const long = flags.includes('--long-lines') ? ', max_line_size = 400000000, buffer_size = 800000000' : '';
const source = `read_csv(${quoted(input)}, header = false, all_varchar = true${long})`;
const query = flags.includes('--order') ? `SELECT * FROM ${source} ORDER BY column0` : `SELECT * FROM ${source}`;
await connection.run(`COPY (${query}) TO ${quoted(output)} (FORMAT csv, HEADER false)`);
