// Signature Version 4 as S3 checks it: the path is signed exactly as sent, never normalised.
import crypto from 'node:crypto';

export const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

/** RFC 3986 encoding: unreserved characters stay, everything else becomes %XX. */
export function uriEncode(text, keepSlash = false) {
  let out = '';
  for (const byte of Buffer.from(text, 'utf8')) {
    const c = String.fromCharCode(byte);
    if (/[A-Za-z0-9\-._~]/.test(c) || (keepSlash && c === '/')) out += c;
    else out += '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

function safeDecode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The canonical query string of a raw query (without "?"). */
export function canonicalQuery(rawQuery) {
  if (!rawQuery) return '';
  const pairs = rawQuery
    .split('&')
    .filter((p) => p.length > 0)
    .map((p) => {
      const eq = p.indexOf('=');
      const k = eq < 0 ? p : p.slice(0, eq);
      const v = eq < 0 ? '' : p.slice(eq + 1);
      return [uriEncode(safeDecode(k)), uriEncode(safeDecode(v))];
    });
  pairs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0));
  return pairs.map(([k, v]) => `${k}=${v}`).join('&');
}

const fold = (v) => v.trim().replace(/\s+/g, ' ');

/**
 * headers: list of [name, value] in arrival order; signedHeaders: lower-case names.
 * Answers { canonicalRequest, stringToSign, signature }.
 */
export function computeSignature({ method, rawPath, rawQuery, headers, signedHeaders, payloadHash, amzDate, scope, secret }) {
  const byName = new Map();
  for (const [name, value] of headers) {
    const k = name.toLowerCase();
    byName.set(k, byName.has(k) ? `${byName.get(k)},${fold(String(value))}` : fold(String(value)));
  }
  const canonicalHeaders = signedHeaders.map((h) => `${h}:${byName.get(h) ?? ''}\n`).join('');
  const canonicalRequest = [method, rawPath, canonicalQuery(rawQuery), canonicalHeaders, signedHeaders.join(';'), payloadHash].join('\n');
  const stringToSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonicalRequest)].join('\n');
  const [date, region, service] = scope.split('/');
  let key = hmac('AWS4' + secret, date);
  key = hmac(key, region);
  key = hmac(key, service);
  key = hmac(key, 'aws4_request');
  const signature = crypto.createHmac('sha256', key).update(stringToSign).digest('hex');
  return { canonicalRequest, stringToSign, signature };
}

/** Signs a request for tests: answers the headers to send. */
export function signRequest({ method, host, rawPath, rawQuery = '', body = '', accessKey, secret, region = 'us-east-1', date = new Date() }) {
  const amzDate = date.toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
  const payloadHash = sha256(body);
  const headers = [
    ['host', host],
    ['x-amz-content-sha256', payloadHash],
    ['x-amz-date', amzDate],
  ];
  const scope = `${amzDate.slice(0, 8)}/${region}/s3/aws4_request`;
  const signedHeaders = headers.map(([k]) => k);
  const { signature } = computeSignature({ method, rawPath, rawQuery, headers, signedHeaders, payloadHash, amzDate, scope, secret });
  return Object.fromEntries([
    ...headers,
    ['authorization', `AWS4-HMAC-SHA256 Credential=${accessKey}/${scope}, SignedHeaders=${signedHeaders.join(';')}, Signature=${signature}`],
  ]);
}
