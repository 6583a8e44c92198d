// The shared link: program and input in the URL fragment, as base64url of their UTF-8 bytes,
// with their lengths and a checksum, so that a link cut short or changed is recognised.

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('it holds characters a link does not make');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/// FNV-1a over the bytes, as eight hex digits.
function checksum(...parts) {
  let hash = 0x811c9dc5;
  for (const bytes of parts) {
    for (const byte of bytes) hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
    hash = Math.imul(hash ^ 0xff, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

export function encodeShare(program, input) {
  const p = encoder.encode(program);
  const i = encoder.encode(input);
  return `v1.${p.length}.${i.length}.${checksum(p, i)}.${toBase64Url(p)}.${toBase64Url(i)}`;
}

/// The program and input of a fragment (without its '#'); throws an Error whose message says
/// what is wrong with it.
export function decodeShare(fragment) {
  const fields = fragment.split('.');
  if (fields[0] !== 'v1') throw new Error('it is not a playground link');
  if (fields.length !== 6) throw new Error('it is cut short or has pieces missing');
  const [, programLength, inputLength, sum, program, input] = fields;
  let p;
  let i;
  try {
    p = fromBase64Url(program);
    i = fromBase64Url(input);
  } catch (error) {
    throw new Error(`its contents cannot be read (${error.message})`);
  }
  if (p.length !== Number(programLength) || i.length !== Number(inputLength)) {
    throw new Error('it is cut short: the program or the input is not whole');
  }
  if (checksum(p, i) !== sum) throw new Error('its contents do not match their checksum');
  try {
    return { program: decoder.decode(p), input: decoder.decode(i) };
  } catch {
    throw new Error('its contents are not UTF-8 text');
  }
}
