// Bytes as the page writes them: two hex digits, a printable character or a dot, a count.

export function hex(byte) {
  return byte.toString(16).padStart(2, '0');
}

/// The byte as a character when it is printable ASCII, otherwise a middle dot.
export function byteText(byte) {
  return byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '·';
}

export function bytesText(count) {
  return count === 1 ? '1 byte' : `${count.toLocaleString('en-US')} bytes`;
}
