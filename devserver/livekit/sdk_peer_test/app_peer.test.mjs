// The app's own room client and a peer on the official LiveKit Node SDK in one room of the dev
// server: each hears the other's tone, a consent request and its answer cross as data, each sees
// the other's mute, the app shows the SDK peer's camera and shared screen in their colours, and the
// SDK peer receives the app's camera in full size. The app's side is the program livekit_app_peer of the app's build (in
// "$ZORVA_BUILD_DIR/tests", build/ of the repository by default); without it the test is skipped.
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import {
  AppPeer,
  Peer,
  RoomEvent,
  TrackSource,
  appProgram as program,
  call,
  dispose,
  server,
  setMuted,
  startDevServer,
  waitFor,
} from './common.mjs';

const ROOM = 'app-and-sdk';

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

describe('the app room client and an SDK peer in one room', { skip: !existsSync(program) && `no ${program}` }, () => {
  const sdk = new Peer('sdk', 660);
  const app = new AppPeer();

  before(async () => {
    await startDevServer();
    const grant = (identity) => call('POST', '/__test__/livekit/token', { room: ROOM, identity, name: identity });
    const sdkGrant = await grant('sdk-peer');
    const appGrant = await grant('app-peer');
    await sdk.join(sdkGrant.url, sdkGrant.token);
    await sdk.publishTone();
    app.start(appGrant.url, appGrant.token, 440);
    await app.next((line) => line.event === 'joined' || line.event === 'error', 60000, true).then((line) =>
      assert.equal(line.event, 'joined', JSON.stringify(line)),
    );
  });

  after(async () => {
    await app.stop();
    await sdk.stop();
    await dispose();
    server?.stdin.end();
    if (server) await once(server, 'exit');
  });

  it('carries each tone to the other side', async () => {
    const atSdk = await sdk.heardFrequency(30000);
    assert.ok(atSdk !== null && Math.abs(atSdk - 440) < 10, `the SDK peer heard ${atSdk} Hz`);
    const atApp = await app.next((line) => line.event === 'heard' && line.frequency === 660 && line.level > 0.01);
    assert.equal(atApp.frequency, 660);
  });

  it('passes a consent request from the app and its answer back', async () => {
    const request = JSON.stringify({ type: 'recording_consent_request', msgId: 'm1' });
    const atSdk = waitFor(sdk.room, RoomEvent.DataReceived, (payload, participant, kind, topic) =>
      participant?.identity === 'app-peer' ? { text: new TextDecoder().decode(payload), topic } : undefined,
    );
    app.send({ cmd: 'data', text: request, topic: 'consent' });
    assert.deepEqual(await atSdk, { text: request, topic: 'consent' });

    const answer = JSON.stringify({ type: 'recording_consent_response', msgId: 'm1', approved: true });
    const atApp = app.next((line) => line.event === 'data' && line.from === 'sdk-peer');
    await sdk.room.localParticipant.publishData(new TextEncoder().encode(answer), {
      reliable: true,
      destination_identities: ['app-peer'],
    });
    assert.equal((await atApp).text, answer);
  });

  it('shows the SDK peer\'s camera and shared screen, and sends its own camera', async () => {
    await sdk.publishPicture('camera', TrackSource.SOURCE_CAMERA, 640, 360, CAMERA);
    const camera = await app.next(
      (line) => line.event === 'video' && line.source === 'camera' && sameColours(line.colors, CAMERA),
      30000,
    );
    assert.deepEqual([camera.identity, camera.width, camera.height], ['sdk-peer', 640, 360]);

    await sdk.publishPicture('screen', TrackSource.SOURCE_SCREENSHARE, 1280, 720, SCREEN);
    const screen = await app.next(
      (line) => line.event === 'video' && line.source === 'screen_share' && sameColours(line.colors, SCREEN),
      30000,
    );
    assert.deepEqual([screen.width, screen.height], [1280, 720]);
    const shown = await app.next((line) => line.event === 'screen_share' && line.sid !== '');
    assert.deepEqual([shown.identity, shown.sid], ['sdk-peer', screen.sid]);

    app.send({ cmd: 'camera' });
    const deadline = Date.now() + 30000;
    const full = () => sdk.videoFrames.some(([w, h]) => w === 1280 && h === 720);
    while (!full() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.ok(full(), `the SDK peer saw ${JSON.stringify(sdk.videoFrames.slice(-3))}`);
  });

  it('shows each mute to the other side', async () => {
    const mutedAtSdk = waitFor(sdk.room, RoomEvent.TrackMuted, (publication, participant) =>
      participant?.identity === 'app-peer' ? publication.muted : undefined,
    );
    app.send({ cmd: 'mute' });
    assert.equal(await mutedAtSdk, true);
    const unmutedAtSdk = waitFor(sdk.room, RoomEvent.TrackUnmuted, (publication, participant) =>
      participant?.identity === 'app-peer' ? publication.muted : undefined,
    );
    app.send({ cmd: 'unmute' });
    assert.equal(await unmutedAtSdk, false);

    const mutedAtApp = app.next((line) => line.event === 'muted' && line.identity === 'sdk-peer');
    setMuted(sdk.track, true);
    await mutedAtApp;
    const unmutedAtApp = app.next((line) => line.event === 'unmuted' && line.identity === 'sdk-peer');
    setMuted(sdk.track, false);
    await unmutedAtApp;
  });
});
