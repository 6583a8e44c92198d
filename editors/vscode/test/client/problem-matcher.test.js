'use strict';
// The problem matcher the manifest contributes, on what the checker prints: the real
// stackrun-check (STACKRUN_CHECK, else from PATH) on a fixture, its text lines read with the
// matcher's regexp and compared with its JSON report of the same file.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { execFileSync } = require('child_process');
const { findOnPath } = require('../../src/server');

const manifest = require('../../package.json');

const checker = process.env.STACKRUN_CHECK || findOnPath('stackrun-check', process.env.PATH);
const fixture = path.join('test', 'fixtures', 'findings.srun');
const root = path.join(__dirname, '../..');

// The checker exits with 1 when it finds warnings; its output is what counts here.
function check(...args) {
  try {
    return execFileSync(checker, [...args, fixture], { cwd: root, encoding: 'utf8' });
  } catch (error) {
    if (error.status !== 1) throw error;
    return error.stdout;
  }
}

test('the problem matcher reads every finding of stackrun-check', { skip: !checker && 'no stackrun-check: set STACKRUN_CHECK' }, () => {
  const [matcher] = manifest.contributes.problemMatchers;
  assert.equal(matcher.name, 'stackrun-check');
  const { pattern } = matcher;
  const regexp = new RegExp(pattern.regexp);

  const lines = check().split('\n').filter((line) => line !== '');
  const report = JSON.parse(check('--format=json'));
  assert.ok(report.findings.some((f) => f.severity === 'warning'), 'the fixture has warnings');
  assert.ok(report.findings.some((f) => f.severity === 'information'), 'and information');
  assert.ok(report.findings.some((f) => f.related.length > 0), 'and notes');

  // Each finding prints one line, then one "note:" line per related place, which is no problem
  // of its own: its finding's message names the place.
  let at = 0;
  for (const finding of report.findings) {
    const line = lines[at++];
    const match = regexp.exec(line);
    assert.ok(match, `the matcher reads ${line}`);
    assert.deepEqual(
      {
        file: match[pattern.file],
        line: Number(match[pattern.line]),
        column: Number(match[pattern.column]),
        severity: match[pattern.severity],
        code: match[pattern.code],
        message: match[pattern.message],
      },
      {
        file: report.file,
        line: finding.range.line,
        column: finding.range.column,
        // VS Code knows "info", not "information", and takes an unknown severity for an error.
        severity: finding.severity === 'information' ? 'info' : finding.severity,
        code: finding.code,
        message: finding.message,
      },
      line,
    );
    for (let i = 0; i < finding.related.length; i++) {
      const note = lines[at++];
      assert.match(note, /: note: /);
      assert.equal(regexp.exec(note), null, `a note is no problem: ${note}`);
    }
  }
  assert.equal(at, lines.length, 'every line is accounted for');
});
