import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { callCommand, launchPenrill } from './lib/app.js';

// One call of each file command through the real channel, good and bad, with
// the backend's text arriving unchanged.
describe('file commands from the page', () => {
  let app;
  let dir;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'penrill fs "e2e" '));
    await mkdir(join(dir, 'Sub'));
    await writeFile(join(dir, 'b.md'), '# B\n');
    await writeFile(join(dir, 'A.md'), '# A\r\n');
    await writeFile(join(dir, '.hidden'), '');
    // The Trash lives under XDG_DATA_HOME: keep it inside the test folder.
    app = await launchPenrill({ env: { XDG_DATA_HOME: join(dir, '.data') } });
  });
  after(async () => {
    await app?.stop();
    await rm(dir, { recursive: true, force: true });
  });

  const call = (cmd, args) => callCommand(app.session, cmd, args);

  test('list_dir lists folders first, then names case-insensitively', async () => {
    assert.deepEqual(await call('list_dir', { path: dir }), {
      value: [
        { name: 'Sub', path: `${dir}/Sub`, is_dir: true },
        { name: 'A.md', path: `${dir}/A.md`, is_dir: false },
        { name: 'b.md', path: `${dir}/b.md`, is_dir: false },
      ],
    });
    assert.deepEqual(await call('list_dir', { path: `${dir}/b.md` }), {
      error: `Cannot list ${dir}/b.md: Not a directory (os error 20)`,
    });
  });

  test('open_file returns the text as stored; a missing file names its path', async () => {
    assert.deepEqual(await call('open_file', { path: `${dir}/A.md` }), { value: '# A\r\n' });
    assert.deepEqual(await call('open_file', { path: `${dir}/none.md` }), {
      error: `Cannot read ${dir}/none.md: No such file or directory (os error 2)`,
    });
  });

  test('a text that looks like JSON, or holds NUL and line separators, comes back exactly', async () => {
    const texts = ['"{}"', '[1]', 'null', '', 'a\u0000b\u2028c\u2029d é 𝄞\n'];
    await mkdir(join(dir, 'texts'));
    for (const [index, text] of texts.entries()) {
      await writeFile(join(dir, 'texts', `${index}.md`), text);
      assert.deepEqual(await call('open_file', { path: `${dir}/texts/${index}.md` }), { value: text });
    }
  });

  test('save_file writes the text; a missing folder is not created', async () => {
    const text = 'ünïcödé ✓\nline two';
    assert.deepEqual(await call('save_file', { path: `${dir}/new.md`, content: text }), { value: null });
    assert.equal(await readFile(join(dir, 'new.md'), 'utf8'), text);
    assert.deepEqual(await call('save_file', { path: `${dir}/no/such.md`, content: 'x' }), {
      error: `Cannot save ${dir}/no/such.md: No such file or directory (os error 2)`,
    });
    await assert.rejects(stat(join(dir, 'no')));
  });

  test('a path holding a NUL byte is refused whole, with the NUL shown as U+FFFD', async () => {
    // Cut at the NUL, the path would name b.md.
    assert.deepEqual(await call('save_file', { path: `${dir}/b.md\u0000.md`, content: 'lost' }), {
      error: `Cannot save ${dir}/b.md\uFFFD.md: file name contained an unexpected NUL byte`,
    });
    assert.equal(await readFile(join(dir, 'b.md'), 'utf8'), '# B\n');
  });

  test('rename_path and move_to_dir refuse an existing target and move otherwise', async () => {
    assert.deepEqual(await call('rename_path', { from: `${dir}/new.md`, newName: 'b.md' }), {
      error: `${dir}/b.md already exists`,
    });
    assert.deepEqual(await call('rename_path', { from: `${dir}/new.md`, newName: 'renamed.md' }), {
      value: null,
    });
    assert.deepEqual(await call('move_to_dir', { from: `${dir}/renamed.md`, destDir: `${dir}/Sub` }), {
      value: null,
    });
    await stat(join(dir, 'Sub', 'renamed.md'));
    assert.deepEqual(await call('move_to_dir', { from: '/', destDir: dir }), {
      error: '/ has no file name',
    });
  });

  test('delete_path moves to the Trash; a missing path fails with a message', async () => {
    assert.deepEqual(await call('delete_path', { path: `${dir}/b.md` }), { value: null });
    await assert.rejects(stat(join(dir, 'b.md')));
    assert.equal(await readFile(join(dir, '.data', 'Trash', 'files', 'b.md'), 'utf8'), '# B\n');

    const result = await call('delete_path', { path: `${dir}/no-such-file.md` });
    assert.ok(result.error?.startsWith(`Cannot delete ${dir}/no-such-file.md: `), JSON.stringify(result));
  });
});
