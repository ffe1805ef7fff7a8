#!/usr/bin/env node
// Answers every request the same way, for the failures a real store can give and s3rver cannot.
//
//   node fault.mjs --status 403 [--code AccessDenied] [--header name:value] [--mode error|truncated-no-token|no-keycount]
//                  [--tls-key key.pem --tls-cert cert.pem]
//
// error (default): the status with an S3 error body when a code is given, an empty body otherwise.
// truncated-no-token: a listing page with one object that says it is truncated but carries no token.
// no-keycount: a listing page with one object and no KeyCount.
// Prints {"port": P} when ready; GET /__fault/stats counts the requests; stops on SIGTERM or closed stdin.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';

const args = process.argv.slice(2);
const opt = { status: 500, code: '', mode: 'error', headers: {}, tlsKey: null, tlsCert: null };
for (let i = 0; i < args.length; i++) {
  const v = args[i + 1];
  if (args[i] === '--status') (opt.status = Number(v)), i++;
  else if (args[i] === '--code') (opt.code = v), i++;
  else if (args[i] === '--mode') (opt.mode = v), i++;
  else if (args[i] === '--tls-key') (opt.tlsKey = v), i++;
  else if (args[i] === '--tls-cert') (opt.tlsCert = v), i++;
  else if (args[i] === '--header') {
    const c = v.indexOf(':');
    opt.headers[v.slice(0, c)] = v.slice(c + 1);
    i++;
  }
}
let requests = 0;

const listing = (withCount) =>
  '<?xml version="1.0" encoding="UTF-8"?>\n<ListBucketResult><Name>b</Name><Prefix></Prefix>' +
  (withCount ? '<KeyCount>1</KeyCount>' : '') +
  `<MaxKeys>1000</MaxKeys><IsTruncated>${opt.mode === 'truncated-no-token'}</IsTruncated>` +
  '<Contents><Key>maps/a.json</Key><LastModified>2024-03-05T14:07:09.000Z</LastModified><Size>3</Size></Contents></ListBucketResult>';

const handler = (req, res) => {
  req.resume();
  req.on('end', () => {
    if (req.url === '/__fault/stats') {
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end(JSON.stringify({ requests }));
    }
    requests++;
    if (opt.mode === 'truncated-no-token' || opt.mode === 'no-keycount') {
      const body = listing(opt.mode !== 'no-keycount');
      res.writeHead(200, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
      return res.end(body);
    }
    const body = opt.code
      ? `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${opt.code}</Code><Message>refused by the fault stub</Message></Error>`
      : '';
    res.writeHead(opt.status, { ...opt.headers, 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
};
const server = opt.tlsKey
  ? https.createServer({ key: fs.readFileSync(opt.tlsKey), cert: fs.readFileSync(opt.tlsCert) }, handler)
  : http.createServer(handler);
server.listen(0, '127.0.0.1', () => process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n'));
const stop = () => {
  server.close();
  server.closeAllConnections?.();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.stdin.on('end', stop);
process.stdin.resume();
