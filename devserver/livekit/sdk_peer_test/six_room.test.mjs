// A room of six through the dev server: five peers on the official LiveKit Node SDK, each in a
// process of its own publishing a 720p camera, and the app's room client (the program
// livekit_app_peer of the app's build), which publishes its own 720p camera and shows the five
// others in a grid's tiles. Each camera comes in the layer that fits its tile, and none is lost for
// lack of time. Without the app's program the test is skipped.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { AppPeer, appProgram, call, server, startDevServer } from './common.mjs';

const ROOM = 'six';
const OTHERS = ['p1', 'p2', 'p3', 'p4', 'p5'];
// A tile of a 3 x 2 grid in a 1280 x 720 window.
const TILE = [426, 240];
const cameraPeer = resolve(dirname(fileURLToPath(import.meta.url)), 'camera_peer.mjs');

async function startCameraPeer(identity) {
  const { url, token } = await call('POST', '/__test__/livekit/token', { room: ROOM, identity, name: identity });
  const peer = spawn(process.execPath, [cameraPeer, url, token], { stdio: ['pipe', 'pipe', 'inherit'] });
  peer.stdout.setEncoding('utf8');
  let out = '';
  await new Promise((resolvePromise, reject) => {
    peer.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('"published"')) resolvePromise();
      if (out.includes('"error"')) reject(new Error(`${identity}: ${out}`));
    });
    peer.on('exit', (code) => reject(new Error(`${identity} exited (${code})`)));
  });
  return peer;
}

describe('a room of six with cameras', { skip: !existsSync(appProgram) && `no ${appProgram}` }, () => {
  const app = new AppPeer();
  const peers = [];

  before(async () => {
    await startDevServer();
    for (const identity of OTHERS) peers.push(await startCameraPeer(identity));
    const { url, token } = await call('POST', '/__test__/livekit/token', { room: ROOM, identity: 'app', name: 'app' });
    app.start(url, token, 440);
    const joined = await app.next((line) => line.event === 'joined' || line.event === 'error', 60000, true);
    assert.equal(joined.event, 'joined', JSON.stringify(joined));
    app.send({ cmd: 'tile', width: TILE[0], height: TILE[1] });
    app.send({ cmd: 'camera' });
  });

  after(async () => {
    await app.stop();
    for (const peer of peers) {
      peer.stdin.end();
      const timer = setTimeout(() => peer.kill(), 10000);
      if (peer.exitCode === null) await once(peer, 'exit');
      clearTimeout(timer);
    }
    server?.stdin.end();
    if (server) await once(server, 'exit');
  });

  it('shows the five other cameras in the layer of a grid tile', async () => {
    const shown = new Map();
    const deadline = Date.now() + 60000;
    while (shown.size < OTHERS.length && Date.now() < deadline) {
      const line = await app.next((l) => l.event === 'video' || l.event === 'error', 60000);
      assert.notEqual(line.event, 'error', JSON.stringify(line));
      if (line.source === 'camera') shown.set(line.identity, [line.sourceWidth, line.sourceHeight]);
    }
    assert.deepEqual([...shown.keys()].sort(), OTHERS);
    // No camera comes larger than the layer a tile needs.
    for (const [identity, [width, height]] of shown)
      assert.ok(width <= 640 && height <= 360, `${identity} came in ${width}x${height}`);
    const record = await call('GET', '/__test__/livekit/record');
    const people = record.rooms[ROOM].participants;
    assert.equal(people.length, 6);
    for (const identity of OTHERS) {
      const camera = people.find((p) => p.identity === identity).tracks.find((t) => t.name === 'camera');
      assert.ok(['q', 'h'].includes(camera.receivedLayers.app), `${identity}: ${JSON.stringify(camera.receivedLayers)}`);
    }
    // Each camera keeps coming.
    const bytes = async () =>
      Object.fromEntries((await app.next((l) => l.event === 'received', 15000)).video.map((v) => [v.identity, v.bytes]));
    const before = await bytes();
    await new Promise((r) => setTimeout(r, 3000));
    const later = await bytes();
    for (const identity of OTHERS) assert.ok(later[identity] > before[identity], `${identity}: ${before[identity]} -> ${later[identity]}`);
  });
});
