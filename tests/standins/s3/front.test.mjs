// The verifying S3 front, proven with real clients (awscli, rclone) and with hand-made requests.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import { signRequest } from './sigv4.mjs';
import { startS3Front } from './start.mjs';

const ACCESS = 'AKIDFRONTTEST01';
const SECRET = 'front/secret+key';
const BUCKET = 'front-bucket';
let front;
let port;
let tmp;

// The clients talk to loopback directly and read no configuration of the machine.
function clientEnv(extra = {}) {
  const env = { ...process.env };
  for (const k of Object.keys(env)) if (/^(AWS_|RCLONE_)|proxy$/i.test(k)) delete env[k];
  return {
    ...env,
    AWS_ACCESS_KEY_ID: ACCESS, AWS_SECRET_ACCESS_KEY: SECRET, AWS_DEFAULT_REGION: 'us-east-1', AWS_CONFIG_FILE: '/dev/null',
    AWS_SHARED_CREDENTIALS_FILE: '/dev/null', AWS_EC2_METADATA_DISABLED: 'true', AWS_PAGER: '',
    RCLONE_CONFIG_FRONT_TYPE: 's3', RCLONE_CONFIG_FRONT_PROVIDER: 'Other', RCLONE_CONFIG_FRONT_ACCESS_KEY_ID: ACCESS,
    RCLONE_CONFIG_FRONT_SECRET_ACCESS_KEY: SECRET, RCLONE_CONFIG_FRONT_ENDPOINT: `http://127.0.0.1:${port}`,
    RCLONE_CONFIG_FRONT_REGION: 'us-east-1', RCLONE_CONFIG_FRONT_FORCE_PATH_STYLE: 'true',
    ...extra,
  };
}
const aws = (args, extra) => spawnSync('/usr/bin/aws', ['--endpoint-url', `http://127.0.0.1:${port}`, ...args], { env: clientEnv(extra), encoding: 'utf8' });
const rclone = (args, extra) => spawnSync('rclone', ['--config', '/dev/null', ...args], { env: clientEnv(extra), encoding: 'utf8' });

function request({ method, rawPath, rawQuery = '', headers = {}, body = '' }) {
  return new Promise((resolve, reject) => {
    const r = http.request({ host: '127.0.0.1', port, method, path: rawPath + (rawQuery ? `?${rawQuery}` : ''), headers }, (res) => {
      let data = '';
      res.on('data', (c) => (data += c));
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    r.on('error', reject);
    r.end(body);
  });
}
const signed = (o) => request({ ...o, headers: signRequest({ ...o, host: `127.0.0.1:${port}`, accessKey: ACCESS, secret: SECRET }) });

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zt-front-'));
  fs.mkdirSync(path.join(tmp, 'store'));
  front = await startS3Front({ bucket: BUCKET, access: ACCESS, secret: SECRET, pageSize: 2, dir: path.join(tmp, 'store') });
  port = front.port;
});

after(() => {
  front?.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
});

test('awscli copies, lists (paged, with folders) and fetches through the front', () => {
  const src = path.join(tmp, 'a b+c.json');
  fs.writeFileSync(src, '{"x": "ü"}');
  for (const key of ['maps/a b+c.json', 'images/m1/p.png', 'images/m2/q.png', 'trash/t.json']) {
    const r = aws(['s3', 'cp', src, `s3://${BUCKET}/${key}`]);
    assert.equal(r.status, 0, r.stderr);
  }
  const top = aws(['s3', 'ls', `s3://${BUCKET}/`]);
  assert.equal(top.status, 0, top.stderr);
  assert.match(top.stdout, /PRE images\//);
  assert.match(top.stdout, /PRE maps\//);
  assert.match(top.stdout, /PRE trash\//);
  // "images/" holds folders only, which is what s3rver lists incompletely.
  const images = aws(['s3', 'ls', `s3://${BUCKET}/images/`]);
  assert.match(images.stdout, /PRE m1\//);
  assert.match(images.stdout, /PRE m2\//);
  const all = aws(['s3api', 'list-objects-v2', '--bucket', BUCKET, '--page-size', '1']);
  assert.equal(all.status, 0, all.stderr);
  assert.deepEqual(JSON.parse(all.stdout).Contents.map((o) => o.Key), ['images/m1/p.png', 'images/m2/q.png', 'maps/a b+c.json', 'trash/t.json']);
  const out = path.join(tmp, 'got.json');
  const got = aws(['s3api', 'get-object', '--bucket', BUCKET, '--key', 'maps/a b+c.json', out]);
  assert.equal(got.status, 0, got.stderr);
  assert.equal(fs.readFileSync(out, 'utf8'), '{"x": "ü"}');
});

test('rclone syncs a tree through the front and finds no differences', () => {
  const src = path.join(tmp, 'tree');
  fs.mkdirSync(path.join(src, 'maps'), { recursive: true });
  fs.mkdirSync(path.join(src, 'images', 'm7'), { recursive: true });
  fs.writeFileSync(path.join(src, 'maps', 'one.json'), 'one');
  fs.writeFileSync(path.join(src, 'images', 'm7', 'pic.png'), 'pic');
  const sync = rclone(['sync', src, `front:${BUCKET}/rc`]);
  assert.equal(sync.status, 0, sync.stderr);
  const check = rclone(['check', src, `front:${BUCKET}/rc`]);
  assert.equal(check.status, 0, check.stderr);
  assert.match(check.stderr, /0 differences found/);
  const lsf = rclone(['lsf', '-R', `front:${BUCKET}/rc`]);
  assert.deepEqual(lsf.stdout.trim().split('\n').sort(), ['images/', 'images/m7/', 'images/m7/pic.png', 'maps/', 'maps/one.json']);
});

test('a wrong secret is refused for both clients', () => {
  const a = aws(['s3', 'ls', `s3://${BUCKET}/`], { AWS_SECRET_ACCESS_KEY: 'wrong' });
  assert.notEqual(a.status, 0);
  assert.match(a.stderr, /SignatureDoesNotMatch/);
  const r = rclone(['lsf', `front:${BUCKET}`], { RCLONE_CONFIG_FRONT_SECRET_ACCESS_KEY: 'wrong', RCLONE_LOW_LEVEL_RETRIES: '1', RCLONE_RETRIES: '1' });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /403/);
});

test('unsigned, tampered and unknown-key requests are refused', async () => {
  const unsigned = await request({ method: 'GET', rawPath: `/${BUCKET}`, rawQuery: 'list-type=2' });
  assert.equal(unsigned.status, 403);
  assert.match(unsigned.body, /<Code>AccessDenied<\/Code>/);

  const ok = await signed({ method: 'PUT', rawPath: `/${BUCKET}/maps/signed.json`, body: 'genuine' });
  assert.equal(ok.status, 200, ok.body);

  const headers = signRequest({ method: 'PUT', host: `127.0.0.1:${port}`, rawPath: `/${BUCKET}/maps/signed.json`, body: 'genuine', accessKey: ACCESS, secret: SECRET });
  const tampered = await request({ method: 'PUT', rawPath: `/${BUCKET}/maps/signed.json`, headers, body: 'tampered' });
  assert.equal(tampered.status, 400);
  assert.match(tampered.body, /XAmzContentSHA256Mismatch/);
  // Tampered body with a matching hash header: the signature no longer fits.
  const rehashed = await request({
    method: 'PUT', rawPath: `/${BUCKET}/maps/signed.json`, body: 'tampered',
    headers: { ...headers, 'x-amz-content-sha256': signRequest({ method: 'PUT', host: 'x', rawPath: '/', body: 'tampered', accessKey: ACCESS, secret: SECRET })['x-amz-content-sha256'] },
  });
  assert.equal(rehashed.status, 403);
  assert.match(rehashed.body, /SignatureDoesNotMatch/);
  // Another path under the same signature.
  const moved = await request({ method: 'PUT', rawPath: `/${BUCKET}/maps/other.json`, headers, body: 'genuine' });
  assert.equal(moved.status, 403);

  const stranger = await request({
    method: 'GET', rawPath: `/${BUCKET}`,
    headers: signRequest({ method: 'GET', host: `127.0.0.1:${port}`, rawPath: `/${BUCKET}`, accessKey: 'AKIDSTRANGER', secret: SECRET }),
  });
  assert.equal(stranger.status, 403);
  assert.match(stranger.body, /InvalidAccessKeyId/);

  const noRegion = await request({
    method: 'GET', rawPath: `/${BUCKET}`,
    headers: signRequest({ method: 'GET', host: `127.0.0.1:${port}`, rawPath: `/${BUCKET}`, accessKey: ACCESS, secret: SECRET, region: '' }),
  });
  assert.equal(noRegion.status, 400);
  assert.match(noRegion.body, /AuthorizationHeaderMalformed/);

  const back = await signed({ method: 'GET', rawPath: `/${BUCKET}/maps/signed.json` });
  assert.equal(back.body, 'genuine');
});

test('listings honour encoding-type=url, continuation tokens and delimiters', async () => {
  const put = await signed({ method: 'PUT', rawPath: `/${BUCKET}/enc/a%01b%20c.json`, body: 'x' });
  assert.equal(put.status, 200, put.body);
  const page = await signed({ method: 'GET', rawPath: `/${BUCKET}`, rawQuery: 'encoding-type=url&list-type=2&prefix=enc%2F' });
  assert.match(page.body, /<Key>enc%2Fa%01b\+c\.json<\/Key>/);
  assert.match(page.body, /<EncodingType>url<\/EncodingType>/);
  assert.match(page.body, /<KeyCount>1<\/KeyCount>/);

  const first = await signed({ method: 'GET', rawPath: `/${BUCKET}`, rawQuery: 'list-type=2&max-keys=1' });
  assert.match(first.body, /<IsTruncated>true<\/IsTruncated>/);
  const token = /<NextContinuationToken>([^<]+)</.exec(first.body)[1];
  const second = await signed({ method: 'GET', rawPath: `/${BUCKET}`, rawQuery: `list-type=2&max-keys=1&continuation-token=${encodeURIComponent(token)}` });
  assert.notEqual(/<Key>([^<]+)</.exec(first.body)[1], /<Key>([^<]+)</.exec(second.body)[1]);

  const folders = await signed({ method: 'GET', rawPath: `/${BUCKET}`, rawQuery: 'delimiter=%2F&list-type=2&prefix=images%2F' });
  assert.deepEqual([...folders.body.matchAll(/<CommonPrefixes><Prefix>([^<]+)</g)].map((m) => m[1]), ['images/m1/', 'images/m2/']);
});
