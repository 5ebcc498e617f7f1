// The round trip of `varnelo-cli convert` in DuckDB on two threads: every
// field read as text, written back as CSV; with --order, sorted by the first
// column on the way (read + ORDER BY + write).
//
//   node bench/peers/duckdb_roundtrip.mjs IN OUT [--order]
import { DuckDBInstance } from '@duckdb/node-api';

const [input, output, order] = process.argv.slice(2);
const quoted = (path) => `'${path.replaceAll("'", "''")}'`;
const instance = await DuckDBInstance.create(':memory:', { threads: '2' });
const connection = await instance.connect();
const source = `read_csv(${quoted(input)}, header = false, all_varchar = true)`;
const query = order === '--order' ? `SELECT * FROM ${source} ORDER BY column0` : `SELECT * FROM ${source}`;
await connection.run(`COPY (${query}) TO ${quoted(output)} (FORMAT csv, HEADER false)`);
