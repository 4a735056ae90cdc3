// The app's own room client in a running call with an SDK peer hears whoever comes soon after
// their track's announcement, every time, long before the call screen's audio-flow watchdog would
// step in: a third participant joining ten times, a participant that leaves and joins again with a
// new token, a publisher that takes its track away and publishes again. The app subscribes as the
// call screen does, when a track is announced. What is heard is told in windows of 0.6 s, each
// reported once its recording is done, so the times printed are up to a second later than the
// sound; the room test of the app (livekit_room_test, everyoneIsHeardSoon) holds the 1.5 s.
// The app's side is the program livekit_app_peer of the app's build (in "$ZORVA_BUILD_DIR/tests",
// build/ of the repository by default); without it the test is skipped.
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { AppPeer, Peer, appProgram as program, call, dispose, server, startDevServer } from './common.mjs';

const ROOM = 'arrivals';
// The announcement to the end of the first window that hears the tone.
const SOON_MS = 3000;
const TONE = 880;

describe('the app room client hears whoever comes into its call', { skip: !existsSync(program) && `no ${program}` }, () => {
  const host = new Peer('host', 660);
  const app = new AppPeer();
  const grant = (identity) => call('POST', '/__test__/livekit/token', { room: ROOM, identity, name: identity });
  const hearsTone = (line) => line.event === 'heard' && Math.abs(line.frequency - TONE) < 10 && line.level > 0.01;

  before(async () => {
    await startDevServer();
    // The running call: an SDK peer that says nothing, so the newcomer's tone is the one heard.
    const hostGrant = await grant('host');
    await host.join(hostGrant.url, hostGrant.token);
    const appGrant = await grant('app-peer');
    app.start(appGrant.url, appGrant.token, 440);
    await app.next((line) => line.event === 'joined' || line.event === 'error', 60000, true).then((line) =>
      assert.equal(line.event, 'joined', JSON.stringify(line)),
    );
  });

  after(async () => {
    await app.stop();
    await host.stop();
    await dispose();
    server?.stdin.end();
    if (server) await once(server, 'exit');
  });

  // Milliseconds from the app's word that `identity`'s track is announced to its hearing the tone;
  // null when either does not come in time.
  async function heardAfter(identity, publish) {
    const announced = app.next((line) => line.event === 'published' && line.identity === identity, 20000).then(
      () => Date.now(),
      () => null,
    );
    const heard = app.next(hearsTone, 20000 + SOON_MS).then(
      () => Date.now(),
      () => null,
    );
    await publish();
    const [from, at] = await Promise.all([announced, heard]);
    return from === null || at === null ? null : at - from;
  }

  // Until the app hears the tone no more.
  const silence = () => app.next((line) => line.event === 'heard' && !hearsTone(line), 10000);

  async function joinAndPublish(peer, identity) {
    const g = await grant(identity);
    await peer.join(g.url, g.token);
    return heardAfter(identity, () => peer.publishTone());
  }

  it('hears a third participant joining the running call, ten times', async () => {
    const times = [];
    for (let round = 0; round < 10; round++) {
      const joiner = new Peer(`joiner-${round}`, TONE);
      times.push(await joinAndPublish(joiner, `joiner-${round}`));
      await joiner.stop();
      await silence();
    }
    console.log(`heard after ${JSON.stringify(times)} ms`);
    assert.ok(times.every((ms) => ms !== null && ms <= SOON_MS), `heard after ${JSON.stringify(times)} ms`);
  });

  it('hears a participant that leaves and joins again with a new token', async () => {
    const times = [];
    for (let round = 0; round < 3; round++) {
      const again = new Peer('again', TONE);
      times.push(await joinAndPublish(again, 'again'));
      await again.stop();
      await silence();
    }
    console.log(`heard after ${JSON.stringify(times)} ms`);
    assert.ok(times.every((ms) => ms !== null && ms <= SOON_MS), `heard after ${JSON.stringify(times)} ms`);
  });

  it('hears a publisher that takes its track away and publishes again', async () => {
    const publisher = new Peer('publisher', TONE);
    const times = [await joinAndPublish(publisher, 'publisher')];
    for (let round = 0; round < 3; round++) {
      await publisher.unpublishTone();
      await silence();
      times.push(await heardAfter('publisher', () => publisher.publishTone()));
    }
    await publisher.stop();
    console.log(`heard after ${JSON.stringify(times)} ms`);
    assert.ok(times.every((ms) => ms !== null && ms <= SOON_MS), `heard after ${JSON.stringify(times)} ms`);
  });
});
