// The app's camera in simulcast layers through the dev server: the app sends three layers (320x180,
// 640x360, 1280x720, each stream named by its RID), another app receives the one that fits the tile
// it draws the camera in, and nothing while it hides it; the sender encodes only the layers
// somebody receives. In an end-to-end encrypted room every layer is sealed with the shared key, a
// peer on the official LiveKit Node SDK decodes the full one, and the other app moves between the
// layers at the key frames it asks for. The app's side is the program
// livekit_app_peer of the app's build; without it the test is skipped.
import { existsSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';

import { AppPeer, Peer, appProgram, call, dispose, server, startDevServer } from './common.mjs';

const KEY = 'the key of a call in layers';

// Whether the last packet of a VP8 frame (in hex) ends as a sealed frame of LiveKit's format does:
// IV, IV length 12, key index 0.
const endsSealed = (payload) => payload.endsWith('0c00');

const grant = (room, identity) => call('POST', '/__test__/livekit/token', { room, identity, name: identity });

async function cameraTrack(room, identity) {
  const record = await call('GET', '/__test__/livekit/record');
  const person = record.rooms[room]?.participants.find((p) => p.identity === identity);
  return person?.tracks.find((t) => t.name === 'camera' || t.name.endsWith('-camera'));
}

async function until(check, what, ms = 20000) {
  const deadline = Date.now() + ms;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 250));
  }
  assert.fail(`${what}: never (${JSON.stringify(last)})`);
}

async function startApp(app, room, identity, key) {
  const { url, token } = await grant(room, identity);
  app.start(url, token, 440, key);
  const joined = await app.next((line) => line.event === 'joined' || line.event === 'error', 60000, true);
  assert.equal(joined.event, 'joined', JSON.stringify(joined));
}

// The layers of a 1280 x 720 camera, and the one the server sends for a size asked: the smallest at
// least as large, else the largest.
const LAYERS = [
  [320, 180],
  [640, 360],
  [1280, 720],
];
const layerFor = ([width, height]) => LAYERS.find(([w, h]) => w >= width && h >= height) ?? LAYERS[2];

// Draws `identity`'s camera in a tile of width x height until it comes in the layer that fits what
// the app asked for; gives that size and what was asked. The app asks for the tile's size, or half
// or a quarter of it while its decoder cannot keep up (this build runs under the sanitizers).
async function seenAt(app, identity, width, height) {
  app.send({ cmd: 'tile', identity, width, height });
  const from = app.lines.length;
  const deadline = Date.now() + 10000;
  let seen = null;
  let asked = null;
  while (Date.now() < deadline) {
    const line = await app.next((l) => l.event === 'video' && l.identity === identity, 10000);
    if (app.lines.indexOf(line) < from) continue;
    seen = [line.sourceWidth, line.sourceHeight];
    asked = [line.askedWidth, line.askedHeight];
    const fits = layerFor(asked);
    const tileOrStep = [0, 1, 2].some((step) => asked[0] === width >> step && asked[1] === height >> step);
    if (tileOrStep && seen[0] === fits[0] && seen[1] === fits[1]) break;
  }
  return { seen, asked };
}

// Moves `identity`'s camera at the app through tiles of these sizes; each comes in the layer that
// fits what the app asked for, which is the tile's size (or a step below it, see seenAt).
async function movesThroughLayers(app, room, identity, tiles) {
  for (const [width, height] of tiles) {
    const { seen, asked } = await seenAt(app, identity, width, height);
    const { layerPackets, receivedLayers } = await cameraTrack(room, identity);
    const what = `a tile of ${width}x${height}, asked ${asked}: ${JSON.stringify({ layerPackets, receivedLayers })}`;
    assert.ok([0, 1, 2].some((step) => asked[0] === width >> step && asked[1] === height >> step), what);
    assert.deepEqual(seen, layerFor(asked), what);
  }
}

// Bytes of `identity`'s video the app received so far.
async function bytesFrom(app, identity) {
  const line = await app.next((l) => l.event === 'received' && l.video.some((v) => v.identity === identity), 20000);
  return line.video.find((v) => v.identity === identity).bytes;
}

// Tiles that call for each layer, and sizes between them.
const TILES = [
  [320, 180],
  [400, 225],
  [200, 112],
  [640, 360],
  [1280, 720],
  [1920, 1080],
];

describe('the app\'s camera in simulcast layers', { skip: !existsSync(appProgram) && `no ${appProgram}` }, () => {
  const sender = new AppPeer();
  const viewer = new AppPeer();
  const sdk = new Peer('sealed-sdk', 660);
  const sealedSender = new AppPeer();
  const sealedViewer = new AppPeer();

  before(async () => {
    await startDevServer();
    await startApp(sender, 'layers', 'sender');
    await startApp(viewer, 'layers', 'viewer');
    sender.send({ cmd: 'camera' });
  });

  after(async () => {
    await Promise.allSettled([sender.stop(), viewer.stop(), sealedSender.stop(), sealedViewer.stop(), sdk.stop()]);
    await dispose();
    server?.stdin.end();
    if (server) await once(server, 'exit');
  });

  it('sends three layers and forwards the one that fits the tile', async () => {
    await movesThroughLayers(viewer, 'layers', 'sender', TILES);
    const track = await cameraTrack('layers', 'sender');
    assert.deepEqual(Object.keys(track.layerPackets).sort(), ['f', 'h', 'q']);
  });

  it('sends nothing to a hidden tile and encodes nothing nobody receives', async () => {
    viewer.send({ cmd: 'tile', identity: 'sender', width: 0, height: 0 });
    await until(async () => (await cameraTrack('layers', 'sender')).subscribedQualities.length === 0, 'all layers off');
    await new Promise((r) => setTimeout(r, 1000));
    const bytes = await bytesFrom(viewer, 'sender');
    const packets = (await cameraTrack('layers', 'sender')).layerPackets;
    await new Promise((r) => setTimeout(r, 3000));
    assert.equal(await bytesFrom(viewer, 'sender'), bytes);
    assert.deepEqual((await cameraTrack('layers', 'sender')).layerPackets, packets);
    // Shown again, it comes back in the layer of its tile, the only one encoded.
    viewer.send({ cmd: 'tile', identity: 'sender', width: 320, height: 180 });
    await until(async () => (await bytesFrom(viewer, 'sender')) > bytes, 'media again');
    const track = await until(async () => {
      const now = await cameraTrack('layers', 'sender');
      return now.receivedLayers.viewer === 'q' && now;
    }, 'the small layer again');
    assert.deepEqual(track.subscribedQualities, ['LOW']);
  });

  it('keeps the layers and their key frames with end-to-end encryption', async () => {
    await Promise.all([sender.stop(), viewer.stop()]);
    const sdkGrant = await grant('sealed-layers', 'sealed-sdk');
    await sdk.join(sdkGrant.url, sdkGrant.token, KEY);
    await startApp(sealedSender, 'sealed-layers', 'sealed-sender', KEY);
    await startApp(sealedViewer, 'sealed-layers', 'sealed-viewer', KEY);
    sealedSender.send({ cmd: 'camera' });
    // The SDK peer asks for no size: it receives the full layer and decodes it.
    await until(() => sdk.videoFrames.some(([w, h]) => w === 1280 && h === 720), 'the SDK peer decodes 1280x720');
    // The other app moves between the layers, each time at a key frame it asked for through the
    // server while the SDK peer keeps the full layer.
    await movesThroughLayers(sealedViewer, 'sealed-layers', 'sealed-sender', TILES);
    assert.equal((await cameraTrack('sealed-layers', 'sealed-sender')).receivedLayers['sealed-sdk'], 'f');
    assert.ok(!sealedViewer.lines.some((line) => line.event === 'encryption' && line.state !== 'ok'));
    const track = await cameraTrack('sealed-layers', 'sealed-sender');
    assert.equal(track.encryption, 'GCM');
    assert.deepEqual(Object.keys(track.layerPackets).sort(), ['f', 'h', 'q']);
    // Every layer of the app's camera is sealed (the other app opened each with the key above).
    const ends = await until(async () => {
      const now = (await cameraTrack('sealed-layers', 'sealed-sender')).recentPayloadsByLayer;
      return Object.keys(now).length === 3 && now;
    }, 'frame ends of each layer');
    for (const [rid, payloads] of Object.entries(ends)) assert.ok(payloads.every(endsSealed), `layer ${rid}: ${payloads}`);
  });
});
