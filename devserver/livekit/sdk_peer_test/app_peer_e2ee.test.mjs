// End-to-end encryption between the app's room client and a peer on the official LiveKit Node SDK:
// with the same shared key each hears the other's tone through the dev server, which forwards the
// sealed frames as they are, and each shows the other's camera (and the app the SDK peer's shared
// screen) in its colours; with different keys neither hears anything and the app names the
// cause. The app's side is the program livekit_app_peer of the app's build; without it the test
// is skipped.
import { existsSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';

import { AppPeer, Peer, TrackSource, appProgram, call, dispose, server, startDevServer } from './common.mjs';

const KEY = 'a shared key of the call';

// The AES-128 key of some key material, as the clients derive it.
const keyOf = (material) => pbkdf2Sync(material, 'LKFrameEncryptionKey', 100000, 16, 'sha256');

// Whether a sealed Opus frame (in hex) opens with `key`, by Node's own AES-GCM: the TOC byte in
// clear and authenticated, then ciphertext and tag, IV, IV length, key index.
function opens(payload, key) {
  const frame = Buffer.from(payload, 'hex');
  const ivLength = frame[frame.length - 2];
  const iv = frame.subarray(frame.length - 2 - ivLength, frame.length - 2);
  const sealed = frame.subarray(1, frame.length - 2 - ivLength);
  const decipher = createDecipheriv('aes-128-gcm', key, iv);
  decipher.setAAD(frame.subarray(0, 1));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  try {
    decipher.update(sealed.subarray(0, sealed.length - 16));
    decipher.final();
    return true;
  } catch {
    return false;
  }
}

// Whether the colours the app reports ("#rrggbb") are those sent, within what VP8 keeps.
function sameColours(seen, sent) {
  return (
    Array.isArray(seen) &&
    seen.length === sent.length &&
    seen.every((hex, i) => {
      const rgb = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
      return rgb.every((value, c) => Math.abs(value - sent[i][c]) <= 40);
    })
  );
}

const CAMERA = [
  [220, 30, 30],
  [30, 200, 40],
  [40, 60, 220],
  [240, 240, 240],
];
const SCREEN = [
  [240, 220, 30],
  [30, 210, 220],
  [200, 40, 200],
  [20, 20, 20],
];
// The upper bars of the app's test camera (GStreamer's "smpte"), left to right.
const BARS = [
  [255, 255, 255],
  [255, 255, 0],
  [0, 255, 255],
  [0, 255, 0],
  [255, 0, 255],
  [255, 0, 0],
  [0, 0, 255],
];

async function recentPayloads(identity) {
  const record = await call('GET', '/__test__/livekit/record');
  const room = Object.values(record.rooms).find((r) => r.participants.some((p) => p.identity === identity));
  return room.participants.find((p) => p.identity === identity).tracks[0].recentPayloads;
}

async function pair(room, sdk, app, sdkKey, appKey, appFrequency) {
  const grant = (identity) => call('POST', '/__test__/livekit/token', { room, identity, name: identity });
  const sdkGrant = await grant(`${room}-sdk`);
  const appGrant = await grant(`${room}-app`);
  await sdk.join(sdkGrant.url, sdkGrant.token, sdkKey);
  await sdk.publishTone();
  app.start(appGrant.url, appGrant.token, appFrequency, appKey);
  const joined = await app.next((line) => line.event === 'joined' || line.event === 'error', 60000, true);
  assert.equal(joined.event, 'joined', JSON.stringify(joined));
}

describe('end-to-end encryption between the app and an SDK peer', { skip: !existsSync(appProgram) && `no ${appProgram}` }, () => {
  const sdk = new Peer('sdk', 660);
  const app = new AppPeer();
  const stranger = new Peer('stranger', 550);
  const wrongApp = new AppPeer();

  before(async () => {
    await startDevServer();
    await pair('sealed', sdk, app, KEY, KEY, 440);
    await pair('mismatch', stranger, wrongApp, KEY, 'another key', 330);
  });

  after(async () => {
    await app.stop();
    await wrongApp.stop();
    await sdk.stop();
    await stranger.stop();
    await dispose();
    server?.stdin.end();
    if (server) await once(server, 'exit');
  });

  it('carries each tone to the other side with the same key', async () => {
    const opened = await app.next((line) => line.event === 'encryption' && line.identity === 'sealed-sdk', 30000, true);
    assert.equal(opened.state, 'ok');
    const atSdk = await sdk.heardFrequency(30000);
    assert.ok(atSdk !== null && Math.abs(atSdk - 440) < 10, `the SDK peer heard ${atSdk} Hz`);
    const atApp = await app.next((line) => line.event === 'heard' && line.frequency === 660 && line.level > 0.01);
    assert.equal(atApp.frequency, 660);
  });

  it('announces both tracks as encrypted and forwards their sealed frames as they are', async () => {
    const record = await call('GET', '/__test__/livekit/record');
    const people = record.rooms.sealed.participants;
    for (const identity of ['sealed-sdk', 'sealed-app']) {
      const track = people.find((p) => p.identity === identity).tracks[0];
      assert.equal(track.encryption, 'GCM', identity);
      assert.ok(track.forwarded > 0, `${identity} forwarded ${track.forwarded}`);
      // Each frame ends in the trailer: 12-byte IV, its length, key index 0.
      assert.ok(track.recentPayloads.length > 0);
      for (const payload of track.recentPayloads) {
        assert.ok(payload.endsWith('0c00'), `${identity}: ${payload}`);
        assert.ok(opens(payload, keyOf(KEY)), `${identity}: ${payload}`);
      }
    }
  });

  it('shows the SDK peer\'s encrypted camera and shared screen in their colours', async () => {
    await sdk.publishPicture('camera', TrackSource.SOURCE_CAMERA, 640, 360, CAMERA);
    const camera = await app.next(
      (line) => line.event === 'video' && line.source === 'camera' && sameColours(line.colors, CAMERA),
      30000,
    );
    assert.deepEqual([camera.identity, camera.width, camera.height], ['sealed-sdk', 640, 360]);
    await sdk.publishPicture('screen', TrackSource.SOURCE_SCREENSHARE, 1280, 720, SCREEN);
    const screen = await app.next(
      (line) => line.event === 'video' && line.source === 'screen_share' && sameColours(line.colors, SCREEN),
      30000,
    );
    assert.deepEqual([screen.width, screen.height], [1280, 720]);
    const shown = await app.next((line) => line.event === 'screen_share' && line.sid !== '');
    assert.deepEqual([shown.identity, shown.sid], ['sealed-sdk', screen.sid]);
  });

  it('sends the app\'s camera encrypted; the SDK peer decodes it in full size and its colours', async () => {
    app.send({ cmd: 'camera' });
    const bars = () => BARS.map((_, bar) => sdk.colourAt(Math.round(((bar + 0.5) * 1280) / 7), 120));
    const right = () =>
      sdk.videoFrames.some(([w, h]) => w === 1280 && h === 720) &&
      sdk.lastPicture?.width === 1280 &&
      bars().every((rgb, i) => rgb && rgb.every((value, c) => Math.abs(value - BARS[i][c]) <= 40));
    const deadline = Date.now() + 30000;
    while (!right() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.ok(right(), `the SDK peer saw ${JSON.stringify(sdk.videoFrames.slice(-3))}, bars ${JSON.stringify(bars())}`);
    const record = await call('GET', '/__test__/livekit/record');
    const tracks = record.rooms.sealed.participants.find((p) => p.identity === 'sealed-app').tracks;
    assert.equal(tracks.find((t) => t.name === 'camera')?.encryption, 'GCM');
  });

  // The SDK ratchets the shared key (new material: PBKDF2 of the old with the ratchet salt) and
  // seals its frames with the new key; the app follows within its ratchet window, keeps hearing it
  // and seals its own frames with the new key too. (The SDK's own receiver is not moved on by its
  // ratchet in this version: what it hears afterwards is not checked here.)
  it('follows a ratchet of the shared key', async () => {
    const material = sdk.room.e2eeManager.keyProvider.ratchetSharedKey(0);
    assert.deepEqual(Buffer.from(material), pbkdf2Sync(KEY, 'LKFrameEncryptionKey', 100000, 32, 'sha256'));
    const from = app.lines.length;
    await app.next((line) => line.event === 'heard' && line.frequency === 660 && line.level > 0.01, 30000);
    await app.next((line) => line.event === 'heard' && line.frequency === 660 && line.level > 0.01, 30000);
    assert.ok(!app.lines.slice(from).some((line) => line.event === 'encryption' && line.state !== 'ok'));
    // Both now seal with the ratcheted key.
    const ratcheted = keyOf(Buffer.from(material));
    for (const identity of ['sealed-sdk', 'sealed-app']) {
      const deadline = Date.now() + 15000;
      let payloads = await recentPayloads(identity);
      while (!payloads.every((p) => opens(p, ratcheted)) && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 250));
        payloads = await recentPayloads(identity);
      }
      assert.ok(payloads.length > 0 && payloads.every((p) => opens(p, ratcheted)), `${identity}: ${payloads}`);
    }
  });

  it('lets nothing through between different keys and says why', async () => {
    const refused = await wrongApp.next(
      (line) => line.event === 'encryption' && line.identity === 'mismatch-sdk',
      30000,
      true,
    );
    assert.equal(refused.state, 'decryptionFailed');
    // A few seconds of what the app plays: silence, never the SDK's tone nor noise.
    const from = wrongApp.lines.length;
    await wrongApp.next((line) => line.event === 'heard', 10000);
    for (let i = 0; i < 4; i++) await wrongApp.next((line) => line.event === 'heard', 10000);
    const heard = wrongApp.lines.slice(from).filter((line) => line.event === 'heard');
    assert.ok(heard.every((line) => line.level < 0.002), JSON.stringify(heard));
    assert.equal(await stranger.heardFrequency(5000), null);
  });
});
