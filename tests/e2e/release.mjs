// Two copies of the built launcher for a self-update: the installed one and a
// newer release. The built binary trusts only the release process's key, so
// the test makes a key pair of its own and puts its public half in place of
// the built-in one in both copies (the same number of bytes: Base64 of 32);
// the release's version constant is changed byte for byte to the next patch
// version. The build itself is never changed and reads no key at run time.
import assert from 'node:assert/strict';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const builtKey = process.env.ZELVIK_UPDATE_PUBLIC_KEY;
const signingLabel = process.env.ZELVIK_UPDATE_SIGNING_LABEL;
export const builtVersion = process.env.ZELVIK_VERSION;

// Every place of `from` in `bytes` replaced by `to` (the same length); how many.
function replaceAll(bytes, from, to) {
  const needle = Buffer.from(from);
  const replacement = Buffer.from(to);
  assert.equal(needle.length, replacement.length);
  let count = 0;
  for (let at = bytes.indexOf(needle); at !== -1; at = bytes.indexOf(needle, at + needle.length)) {
    replacement.copy(bytes, at);
    count++;
  }
  return count;
}

// The next patch version of the same length: 1.0.6 → 1.0.7.
function nextVersion(version) {
  const [, head, last] = version.match(/^(.*\.)(\d)$/) ?? [];
  assert.ok(head && last !== '9', `a version whose last digit can grow: ${version}`);
  return head + String(Number(last) + 1);
}

// The installed launcher at <root>/opt/zelvik-rp/zelvik-launcher and the
// release at <root>/dist/zelvik-launcher, with what the site says of them.
export function makeReleaseCopies(launcher, root) {
  assert.ok(builtKey && signingLabel && builtVersion, 'the build passes its update key, label and version');
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const testKey = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url').toString('base64');

  const installed = readFileSync(launcher);
  assert.equal(replaceAll(installed, builtKey, testKey), 1, 'the built-in update key, once');
  const folder = join(root, 'opt', 'zelvik-rp');
  mkdirSync(folder, { recursive: true });
  const program = join(folder, 'zelvik-launcher');
  writeFileSync(program, installed);
  chmodSync(program, 0o755);

  const version = nextVersion(builtVersion);
  const release = Buffer.from(installed);
  assert.ok(replaceAll(release, builtVersion, version) >= 1, 'the version constant');
  const file = join(root, 'dist', 'zelvik-launcher');
  mkdirSync(join(root, 'dist'));
  writeFileSync(file, release);
  const sha256 = createHash('sha256').update(release).digest('hex');
  const message = `${signingLabel}|${version}|linux-x86_64|${sha256}`;
  const signature = sign(null, Buffer.from(message), privateKey).toString('base64');
  return { program, version, file, size: release.length, sha256, signature };
}
