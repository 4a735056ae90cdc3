// End-to-end encryption between the app's room client and a peer on the official LiveKit Node SDK:
// with the same shared key each hears the other's tone through the dev server, which forwards the
// sealed frames as they are; with different keys neither hears anything and the app names the
// cause. The app's side is the program livekit_app_peer of the app's build; without it the test
// is skipped.
import { existsSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';

import { AppPeer, Peer, appProgram, call, dispose, server, startDevServer } from './common.mjs';

const KEY = 'a shared key of the call';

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
      for (const payload of track.recentPayloads) assert.ok(payload.endsWith('0c00'), `${identity}: ${payload}`);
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
