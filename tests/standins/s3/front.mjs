#!/usr/bin/env node
// A strict front for s3rver on loopback: it checks every request's Signature Version 4 against its own
// credentials (s3rver takes any signature), answers bucket listings itself (s3rver lists sub-folder-only
// folders incompletely under a delimiter and ignores encoding-type=url), and passes everything else on.
//
//   node front.mjs --dir DIR --bucket NAME [--bucket NAME…] --cred KEY:SECRET [--cred …] [--page-size N] [--port P]
//
// Prints one line {"port": P, "backend": Q} when ready; stops on SIGTERM or when standard input closes.
// Test controls (loopback only, not signed): GET /__front/stats, POST /__front/config {"putDelayMs": n}.
import http from 'node:http';
import crypto from 'node:crypto';
import S3rver from 's3rver';
import { computeSignature, sha256 } from './sigv4.mjs';

const args = process.argv.slice(2);
const opt = { dir: null, buckets: [], creds: new Map(), pageSize: 1000, port: 0 };
for (let i = 0; i < args.length; i++) {
  const a = args[i];
  const v = args[i + 1];
  if (a === '--dir') (opt.dir = v), i++;
  else if (a === '--bucket') opt.buckets.push(v), i++;
  else if (a === '--cred') {
    const c = v.indexOf(':');
    opt.creds.set(v.slice(0, c), v.slice(c + 1));
    i++;
  } else if (a === '--page-size') (opt.pageSize = Number(v)), i++;
  else if (a === '--port') (opt.port = Number(v)), i++;
}
if (!opt.dir) {
  console.error('front: --dir is required');
  process.exit(2);
}

const stats = { LIST: 0, PUT: 0, GET: 0, HEAD: 0, DELETE: 0, OTHER: 0, refused: 0, pendingPuts: 0 };
const control = { putDelayMs: 0 };

const xmlEscape = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const xmlUnescape = (s) =>
  s.replace(/&(lt|gt|quot|apos|amp|#\d+|#x[0-9a-fA-F]+);/g, (m, e) =>
    e === 'lt' ? '<' : e === 'gt' ? '>' : e === 'quot' ? '"' : e === 'apos' ? "'" : e === 'amp' ? '&'
      : e[1] === 'x' ? String.fromCodePoint(parseInt(e.slice(2), 16)) : String.fromCodePoint(parseInt(e.slice(1), 10)));

function sendError(res, status, code, message, extra = {}) {
  stats.refused += status >= 400 ? 1 : 0;
  const more = Object.entries(extra).map(([k, v]) => `<${k}>${xmlEscape(v)}</${k}>`).join('');
  const body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${xmlEscape(message)}</Message>${more}<RequestId>${crypto.randomUUID()}</RequestId></Error>`;
  res.writeHead(status, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

// Answers null when the request is properly signed, else sends the refusal and answers false.
function verify(req, rawPath, rawQuery, body, res) {
  const auth = req.headers['authorization'];
  if (!auth) {
    sendError(res, 403, 'AccessDenied', 'Access Denied');
    return false;
  }
  const m = /^AWS4-HMAC-SHA256\s+Credential=([^,\s]+)\s*,\s*SignedHeaders=([^,\s]+)\s*,\s*Signature=([0-9a-f]{64})\s*$/.exec(auth);
  if (!m) {
    sendError(res, 400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed.');
    return false;
  }
  const [, credential, signedList, provided] = m;
  const parts = credential.split('/');
  if (parts.length !== 5 || parts[3] !== 's3' || parts[4] !== 'aws4_request') {
    sendError(res, 400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed; the credential is wrong.');
    return false;
  }
  const [accessKey, date, region] = parts;
  // As the service does: a scope must name a region.
  if (!region) {
    sendError(res, 400, 'AuthorizationHeaderMalformed', "The authorization header is malformed; the region '' is wrong; expecting 'us-east-1'", { Region: 'us-east-1' });
    return false;
  }
  const secret = opt.creds.get(accessKey);
  if (secret === undefined) {
    sendError(res, 403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.', { AWSAccessKeyId: accessKey });
    return false;
  }
  const signedHeaders = signedList.split(';');
  if (!signedHeaders.includes('host')) {
    sendError(res, 400, 'AuthorizationHeaderMalformed', 'The host header must be signed.');
    return false;
  }
  const amzDate = req.headers['x-amz-date'];
  if (!amzDate || !signedHeaders.includes('x-amz-date') || !/^\d{8}T\d{6}Z$/.test(amzDate) || amzDate.slice(0, 8) !== date) {
    sendError(res, 403, 'AccessDenied', 'AWS authentication requires a valid Date or x-amz-date header');
    return false;
  }
  const when = Date.UTC(+amzDate.slice(0, 4), +amzDate.slice(4, 6) - 1, +amzDate.slice(6, 8), +amzDate.slice(9, 11), +amzDate.slice(11, 13), +amzDate.slice(13, 15));
  if (Math.abs(Date.now() - when) > 15 * 60 * 1000) {
    sendError(res, 403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.');
    return false;
  }
  const payloadHash = req.headers['x-amz-content-sha256'];
  if (!payloadHash) {
    sendError(res, 400, 'InvalidRequest', 'Missing required header for this request: x-amz-content-sha256');
    return false;
  }
  if (payloadHash.startsWith('STREAMING-')) {
    sendError(res, 501, 'NotImplemented', 'Chunked uploads are not supported here.');
    return false;
  }
  if (payloadHash !== 'UNSIGNED-PAYLOAD' && payloadHash !== sha256(body)) {
    sendError(res, 400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed.");
    return false;
  }
  const headers = [];
  for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  const scope = parts.slice(1).join('/');
  const { canonicalRequest, stringToSign, signature } = computeSignature({
    method: req.method, rawPath, rawQuery, headers, signedHeaders, payloadHash, amzDate, scope, secret,
  });
  const a = Buffer.from(signature);
  const b = Buffer.from(provided);
  if (a.length !== b.length || !crypto.timingSafeEqual(a, b)) {
    // Like the real service, the refusal shows what was expected to be signed.
    sendError(res, 403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided. Check your key and signing method.', {
      AWSAccessKeyId: accessKey, StringToSign: stringToSign, SignatureProvided: provided, CanonicalRequest: canonicalRequest,
    });
    return false;
  }
  return true;
}

function backendRequest(method, path, headers, body) {
  return new Promise((resolve, reject) => {
    const r = http.request({ host: '127.0.0.1', port: backendPort, method, path, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    r.on('error', reject);
    r.end(body);
  });
}

// Every object of a bucket under a prefix, asked from the backend without a delimiter (complete there).
async function allObjects(bucket, prefix) {
  const out = [];
  let marker = '';
  for (;;) {
    const q = new URLSearchParams({ prefix, 'max-keys': '1000' });
    if (marker) q.set('marker', marker);
    const r = await backendRequest('GET', `/${encodeURIComponent(bucket)}?${q}`, {}, '');
    if (r.status !== 200) return { error: r };
    const xml = r.body.toString('utf8');
    const contents = [...xml.matchAll(/<Contents>([\s\S]*?)<\/Contents>/g)].map(([, c]) => ({
      key: xmlUnescape(/<Key>([\s\S]*?)<\/Key>/.exec(c)?.[1] ?? ''),
      lastModified: /<LastModified>([\s\S]*?)<\/LastModified>/.exec(c)?.[1] ?? '',
      etag: xmlUnescape(/<ETag>([\s\S]*?)<\/ETag>/.exec(c)?.[1] ?? ''),
      size: Number(/<Size>([\s\S]*?)<\/Size>/.exec(c)?.[1] ?? 0),
    }));
    out.push(...contents);
    if (!/<IsTruncated>true<\/IsTruncated>/.test(xml) || contents.length === 0) break;
    marker = contents[contents.length - 1].key;
  }
  out.sort((a, b) => Buffer.compare(Buffer.from(a.key), Buffer.from(b.key)));
  return { objects: out };
}

const urlEncodeKey = (s) => encodeURIComponent(s).replace(/%20/g, '+');

async function answerListing(res, bucket, query) {
  const v2 = query.get('list-type') === '2';
  const prefix = query.get('prefix') ?? '';
  const delimiter = query.get('delimiter') ?? '';
  const encode = query.get('encoding-type') === 'url';
  const enc = (s) => xmlEscape(encode ? urlEncodeKey(s) : s);
  let maxKeys = query.has('max-keys') ? Number(query.get('max-keys')) : opt.pageSize;
  if (!Number.isInteger(maxKeys) || maxKeys < 0) return sendError(res, 400, 'InvalidArgument', 'Provided max-keys not an integer or within integer range');
  maxKeys = Math.min(maxKeys, opt.pageSize, 1000);
  let after = '';
  if (v2) {
    const token = query.get('continuation-token');
    if (token !== null) {
      after = Buffer.from(token, 'base64url').toString('utf8');
      if (!after) return sendError(res, 400, 'InvalidArgument', 'The continuation token provided is incorrect');
    } else after = query.get('start-after') ?? '';
  } else after = query.get('marker') ?? '';

  const listed = await allObjects(bucket, prefix);
  if (listed.error) {
    res.writeHead(listed.error.status, { 'content-type': listed.error.headers['content-type'] ?? 'application/xml' });
    return res.end(listed.error.body);
  }
  const entries = [];  // {key} or {commonPrefix}
  const seenPrefixes = new Set();
  for (const o of listed.objects) {
    if (!o.key.startsWith(prefix)) continue;
    let item = { object: o, sortKey: o.key };
    if (delimiter) {
      const rest = o.key.slice(prefix.length);
      const d = rest.indexOf(delimiter);
      if (d >= 0) {
        const cp = prefix + rest.slice(0, d + delimiter.length);
        if (seenPrefixes.has(cp)) continue;
        seenPrefixes.add(cp);
        item = { commonPrefix: cp, sortKey: cp };
      }
    }
    if (after && Buffer.compare(Buffer.from(item.sortKey), Buffer.from(after)) <= 0) continue;
    if (item.commonPrefix && after && after.startsWith(item.commonPrefix)) continue;
    entries.push(item);
  }
  const page = entries.slice(0, maxKeys);
  const truncated = entries.length > page.length;
  const last = page.length ? page[page.length - 1].sortKey : '';
  let xml = '<?xml version="1.0" encoding="UTF-8"?>\n<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">';
  xml += `<Name>${xmlEscape(bucket)}</Name><Prefix>${enc(prefix)}</Prefix>`;
  if (v2) {
    xml += `<KeyCount>${page.length}</KeyCount>`;
    if (query.has('continuation-token')) xml += `<ContinuationToken>${xmlEscape(query.get('continuation-token'))}</ContinuationToken>`;
    if (query.has('start-after')) xml += `<StartAfter>${enc(query.get('start-after'))}</StartAfter>`;
  } else {
    xml += `<Marker>${enc(after)}</Marker>`;
  }
  xml += `<MaxKeys>${maxKeys}</MaxKeys>`;
  if (delimiter) xml += `<Delimiter>${enc(delimiter)}</Delimiter>`;
  if (encode) xml += '<EncodingType>url</EncodingType>';
  xml += `<IsTruncated>${truncated}</IsTruncated>`;
  if (truncated && v2) xml += `<NextContinuationToken>${Buffer.from(last).toString('base64url')}</NextContinuationToken>`;
  if (truncated && !v2 && delimiter) xml += `<NextMarker>${enc(last)}</NextMarker>`;
  for (const e of page) {
    if (e.object) {
      xml += `<Contents><Key>${enc(e.object.key)}</Key><LastModified>${e.object.lastModified}</LastModified><ETag>${xmlEscape(e.object.etag)}</ETag><Size>${e.object.size}</Size><StorageClass>STANDARD</StorageClass></Contents>`;
    } else {
      xml += `<CommonPrefixes><Prefix>${enc(e.commonPrefix)}</Prefix></CommonPrefixes>`;
    }
  }
  xml += '</ListBucketResult>';
  res.writeHead(200, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(xml) });
  res.end(xml);
}

const bucketSubresources = ['location', 'acl', 'versioning', 'policy', 'cors', 'lifecycle', 'tagging', 'uploads', 'delete', 'website', 'versions', 'encryption', 'object-lock', 'logging', 'notification', 'replication', 'requestPayment', 'accelerate', 'ownershipControls', 'publicAccessBlock'];

async function handle(req, res, body) {
  const url = req.url;
  const q = url.indexOf('?');
  const rawPath = q < 0 ? url : url.slice(0, q);
  const rawQuery = q < 0 ? '' : url.slice(q + 1);
  if (rawPath === '/__front/stats') {
    res.writeHead(200, { 'content-type': 'application/json' });
    return res.end(JSON.stringify(stats));
  }
  if (rawPath === '/__front/config' && req.method === 'POST') {
    Object.assign(control, JSON.parse(body.toString('utf8') || '{}'));
    res.writeHead(200, { 'content-type': 'application/json' });
    return res.end(JSON.stringify(control));
  }
  if (!verify(req, rawPath, rawQuery, body, res)) return;

  const segments = rawPath.split('/');
  const bucket = decodeURIComponent(segments[1] ?? '');
  const hasKey = segments.length > 2 && segments.slice(2).join('/') !== '';
  const query = new URLSearchParams(rawQuery);
  const isListing = req.method === 'GET' && bucket && !hasKey && !bucketSubresources.some((s) => query.has(s));
  if (isListing) {
    stats.LIST++;
    return answerListing(res, bucket, query);
  }
  if (hasKey && stats[req.method] !== undefined) stats[req.method]++;
  else stats.OTHER++;
  const isPut = req.method === 'PUT' && hasKey;
  if (isPut) stats.pendingPuts++;
  try {
    if (isPut && control.putDelayMs > 0) await new Promise((r) => setTimeout(r, control.putDelayMs));
    await forward(req, res, url, body);
  } finally {
    if (isPut) stats.pendingPuts--;
  }
}

async function forward(req, res, url, body) {
  // s3rver checks signatures of its own accounts only; the request is already verified here.
  const headers = { ...req.headers };
  delete headers.authorization;
  headers.host = `127.0.0.1:${backendPort}`;
  headers['content-length'] = String(body.length);
  delete headers['transfer-encoding'];
  const r = await backendRequest(req.method, url, headers, body);
  const out = { ...r.headers };
  delete out['transfer-encoding'];
  delete out.connection;
  if (req.method !== 'HEAD') out['content-length'] = String(r.body.length);
  res.writeHead(r.status, out);
  res.end(req.method === 'HEAD' ? undefined : r.body);
}

const backend = new S3rver({
  port: 0,
  address: '127.0.0.1',
  silent: true,
  directory: opt.dir,
  configureBuckets: opt.buckets.map((name) => ({ name })),
});
const backendAddress = await backend.run();
const backendPort = backendAddress.port;

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    handle(req, res, Buffer.concat(chunks)).catch((e) => {
      if (!res.headersSent) sendError(res, 500, 'InternalError', String(e?.message ?? e));
      else res.destroy();
    });
  });
});
server.keepAliveTimeout = 30000;
server.listen(opt.port, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port, backend: backendPort }) + '\n');
});

async function stop() {
  server.close();
  server.closeAllConnections?.();
  try {
    await backend.close();
  } catch {}
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.resume();
