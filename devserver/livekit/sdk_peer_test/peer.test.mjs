// Two peers on the official LiveKit Node SDK in one room of the dev server: the tokens come from
// the dev server's room endpoints, the media and data go through its room server.
import { once } from 'node:events';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { FFT_SIZE, Peer, RoomEvent, call, dispose, server, setMuted, startDevServer, waitFor } from './common.mjs';

describe('the room server with two LiveKit SDK peers', () => {
  const a = new Peer('a', 440);
  const b = new Peer('b', 660);

  before(async () => {
    await startDevServer();
    const alice = await call('POST', '/__test__/tokens', { firstName: 'Alice' });
    const bob = await call('POST', '/__test__/tokens', { firstName: 'Bob' });
    // Alice calls the conversation of the two: the room is open to Bob.
    const seeded = await call('POST', '/__test__/messenger/seed', {
      conversations: [{ members: { [alice.userId]: 'MEMBER', [bob.userId]: 'MEMBER' } }],
    });
    const made = await call('POST', '/voice/rooms', { conversationId: seeded.conversations[0] }, alice.accessToken);
    const joined = await call('POST', `/voice/rooms/${made.roomName}/join`, {}, bob.accessToken);
    assert.equal(joined.roomName, made.roomName);
    await a.join(made.url, made.token);
    await b.join(joined.url, joined.token);
    await Promise.all([a.publishTone(), b.publishTone()]);
  });

  after(async () => {
    await Promise.allSettled([a.stop(), b.stop()]);
    // The SDK's engine holds the process open until it is shut down.
    await dispose();
    server?.stdin.end();
    if (server) await once(server, 'exit');
  });

  it('carries each tone to the other peer', async () => {
    const [atB, atA] = await Promise.all([b.heardFrequency(), a.heardFrequency()]);
    assert.ok(atB !== null && Math.abs(atB - 440) < 10, `B heard ${atB} Hz`);
    assert.ok(atA !== null && Math.abs(atA - 660) < 10, `A heard ${atA} Hz`);
  });

  it('names the peer whose tone plays among the active speakers', async () => {
    const heard = (peer, identity) => peer.speakers.some((ids) => ids.includes(identity));
    const deadline = Date.now() + 10000;
    while (!(heard(a, b.identity) && heard(b, a.identity)) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.ok(heard(a, b.identity) && heard(b, a.identity), JSON.stringify({ a: a.speakers, b: b.speakers }));
  });

  it('relays data both ways, to everyone and to named identities', async () => {
    const request = JSON.stringify({ type: 'recording_consent_request', msgId: 'm1' });
    const atB = waitFor(b.room, RoomEvent.DataReceived, (payload, participant, kind, topic) =>
      participant?.identity === a.identity ? { text: new TextDecoder().decode(payload), topic } : undefined,
    );
    await a.room.localParticipant.publishData(new TextEncoder().encode(request), { reliable: true, topic: 'consent' });
    assert.deepEqual(await atB, { text: request, topic: 'consent' });

    const answer = JSON.stringify({ type: 'recording_consent_response', msgId: 'm2', approved: true });
    const atA = waitFor(a.room, RoomEvent.DataReceived, (payload, participant) =>
      participant?.identity === b.identity ? new TextDecoder().decode(payload) : undefined,
    );
    await b.room.localParticipant.publishData(new TextEncoder().encode(answer), {
      reliable: true,
      destination_identities: [a.identity],
    });
    assert.equal(await atA, answer);

    // A message for an identity that is not in the room reaches nobody.
    const before = b.data.length;
    await a.room.localParticipant.publishData(new TextEncoder().encode('nobody'), {
      reliable: true,
      destination_identities: ['nobody-here'],
    });
    const record = await call('GET', '/__test__/livekit/record');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(b.data.length, before);
    assert.ok(record.data.some((d) => d.from === b.identity && d.deliveredTo.join() === a.identity));
  });

  it('forwards a camera track: its frames arrive at their size', async () => {
    await a.publishCamera(320, 240);
    const deadline = Date.now() + 20000;
    while (b.videoFrames.length < 10 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    const rec = await call('GET', '/__test__/livekit/record');
    assert.ok(b.videoFrames.length >= 10, `B saw ${b.videoFrames.length} frames ${JSON.stringify(rec.rooms)}`);
    assert.deepEqual(b.videoFrames.at(-1), [320, 240]);
  });

  it('resumes a session whose signal connection dropped, and the tone comes back', async () => {
    const reconnected = waitFor(a.room, RoomEvent.Reconnected, () => true, 30000);
    await call('POST', '/__test__/livekit/drop', { identity: a.identity });
    assert.equal(await reconnected, true);
    const record = await call('GET', '/__test__/livekit/record');
    assert.deepEqual(record.resumes, [{ identity: a.identity, resumed: true }]);
    const heardAt = b.received.length;
    const deadline = Date.now() + 10000;
    while (b.received.length < heardAt + FFT_SIZE && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.ok(Math.abs((await b.heardFrequency()) - 440) < 10);
  });

  it('shows a mute to the other peer, both ways', async () => {
    for (const [muter, watcher] of [
      [a, b],
      [b, a],
    ]) {
      const muted = waitFor(watcher.room, RoomEvent.TrackMuted, (publication, participant) =>
        participant?.identity === muter.identity ? publication.muted : undefined,
      );
      setMuted(muter.track, true);
      assert.equal(await muted, true);
      const unmuted = waitFor(watcher.room, RoomEvent.TrackUnmuted, (publication, participant) =>
        participant?.identity === muter.identity ? publication.muted : undefined,
      );
      setMuted(muter.track, false);
      assert.equal(await unmuted, false);
    }
  });
});
