import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  bringAlongMessage,
  bringImagesAlong,
  imageCopyDecision,
  imagesToBringAlong,
} from '../../src/document/save-as-images.js';

test('which image addresses a Save As into another folder copies, names or leaves alone', () => {
  const cases = [
    ['pics/map.png', 'copy'],
    ['./pics/map.png', 'copy'],
    ['map.png', 'copy'],
    ['pics/../map.png', 'copy'],
    ['pics/./deep//map.png', 'copy'],
    ['my%20pics/b%C3%A4r.png', 'copy'],
    ['pics/map.png?v=2#top', 'copy'],
    ['bad%zzescape.png', 'copy'],
    ['../shared/x.png', 'outside'],
    ['pics/../../x.png', 'outside'],
    ['%2E%2E/x.png', 'outside'],
    ['./../x.png', 'outside'],
    ['/home/me/x.png', 'stays'],
    ['%2Fhome/me/x.png', 'stays'],
    ['file:///home/me/x.png', 'stays'],
    ['FILE:x.png', 'stays'],
    ['https://example.org/x.png', 'stays'],
    ['data:image/png;base64,AAAA', 'stays'],
    ['', 'stays'],
    ['.', 'stays'],
    ['pics/..', 'stays'],
    ['#fragment', 'stays'],
    ['?query', 'stays'],
  ];
  for (const [address, decision] of cases) assert.equal(imageCopyDecision(address), decision, address);
});

test('the addresses taken along come from the text\'s images, each once, and only into another folder', () => {
  const text = [
    '![a](pics/a.png) ![b](<my pics/b.png> "Title") ![again](pics/a.png)',
    '',
    '| x |\n|---|\n| ![t](table.png) |',
    '',
    '- item\n  ![l](list.png)',
    '',
    '![ref][r] ![up](../shared/x.png) ![abs](/srv/x.png) ![web](https://e.org/x.png)',
    '',
    '`![code](code.png)`',
    '',
    '[r]: refs/r.png',
  ].join('\n');
  assert.deepEqual(imagesToBringAlong(text, '/home/me/old/a.md', '/home/me/new/a.md'), {
    copy: ['pics/a.png', 'my pics/b.png', 'table.png', 'list.png', 'refs/r.png'],
    outside: ['../shared/x.png'],
  });
  const nothing = { copy: [], outside: [] };
  assert.deepEqual(imagesToBringAlong(text, '/home/me/old/a.md', '/home/me/old/b.md'), nothing);
  assert.deepEqual(imagesToBringAlong(text, null, '/home/me/new/a.md'), nothing);
});

test('the toast says what was copied and names every image that will not show', () => {
  const answer = (address, outcome, error = '') => ({ address, outcome, error });
  const cases = [
    [[], [], null],
    [[answer('a.png', 'copied')], [], '1 image copied beside the new file'],
    [
      [answer('a.png', 'copied'), answer('b.png', 'copied'), answer('c.png', 'copied')],
      ['../shared/x.png'],
      '3 images copied beside the new file; 1 image outside the old folder will not show: ../shared/x.png',
    ],
    [[answer('a.png', 'present')], [], '1 image already beside the new file'],
    [
      [answer('a.png', 'occupied'), answer('b.png', 'copied')],
      [],
      '1 image copied beside the new file; 1 image not copied, another file is in the way: a.png',
    ],
    [
      [answer('gone.png', 'missing'), answer('key.png', 'not-image'), answer('big.png', 'failed', 'No space left on device (os error 28)')],
      ['../a.png', '../b.png'],
      '1 image not found: gone.png; 1 image not copied, not an image: key.png; ' +
        '1 image could not be copied: big.png (No space left on device (os error 28)); ' +
        '2 images outside the old folder will not show: ../a.png, ../b.png',
    ],
    [[answer('a/../../x.png', 'outside')], [], '1 image outside the old folder will not show: a/../../x.png'],
  ];
  for (const [answers, outside, message] of cases) {
    assert.equal(bringAlongMessage(answers, outside), message, JSON.stringify(answers));
  }
});

test('the backend copies from the old folder into the new one; nothing is asked when nothing is to copy', async () => {
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push({ cmd, args });
    return args.addresses.map((address) => ({ address, outcome: 'copied', error: '' }));
  };
  const text = '![a](pics/a.png) ![b](../b.png)\n';
  assert.equal(
    await bringImagesAlong(text, '/home/me/old/a.md', '/home/me/new/b.md', invoke),
    '1 image copied beside the new file; 1 image outside the old folder will not show: ../b.png',
  );
  assert.deepEqual(calls, [
    { cmd: 'copy_images', args: { fromDir: '/home/me/old', toDir: '/home/me/new', addresses: ['pics/a.png'] } },
  ]);
  calls.length = 0;
  assert.equal(await bringImagesAlong('![b](../b.png) ![c](/c.png)\n', '/o/a.md', '/n/a.md', invoke), '1 image outside the old folder will not show: ../b.png');
  assert.equal(await bringImagesAlong(text, '/o/a.md', '/o/b.md', invoke), null);
  assert.deepEqual(calls, []);
});
