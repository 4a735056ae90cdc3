// Two peers on the official LiveKit Node SDK in one room of the dev server: the tokens come from
// the dev server's room endpoints, the media and data go through its room server.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import {
  AudioFrame,
  AudioSource,
  AudioStream,
  LocalAudioTrack,
  LocalVideoTrack,
  Room,
  RoomEvent,
  TrackKind,
  TrackPublishOptions,
  TrackSource,
  VideoBufferType,
  VideoFrame,
  VideoSource,
  VideoStream,
  dispose,
} from '@livekit/rtc-node';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const RATE = 48000;
const FRAME = 480; // 10 ms
const FFT_SIZE = 16384;

let server;
let base;

async function startDevServer() {
  server = spawn('/usr/bin/python3', ['-m', 'devserver', '--port', '0', '--watch-stdin'], {
    cwd: repoRoot,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  server.stdout.setEncoding('utf8');
  let out = '';
  return new Promise((resolvePromise, reject) => {
    // The listener stays: the server's output is read to its end, never left to fill the pipe.
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/DEVSERVER_PORT=(\d+)/);
      if (match) resolvePromise(`http://127.0.0.1:${match[1]}`);
    });
    server.on('exit', (code) => reject(new Error(`the dev server exited (${code})`)));
  });
}

async function call(method, path, body, bearer) {
  const headers = { 'Content-Type': 'application/json' };
  if (bearer) headers.Authorization = `Bearer ${bearer}`;
  const res = await fetch(base + path, { method, headers, body: body ? JSON.stringify(body) : undefined });
  const text = await res.text();
  assert.ok(res.ok, `${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : {};
}

// Resolves with the first value `pick` returns for an event (anything but undefined).
function waitFor(emitter, event, pick = (...args) => args, ms = 15000) {
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => {
      emitter.off(event, listener);
      reject(new Error(`no ${event} within ${ms} ms`));
    }, ms);
    function listener(...args) {
      const value = pick(...args);
      if (value === undefined) return;
      clearTimeout(timer);
      emitter.off(event, listener);
      resolvePromise(value);
    }
    emitter.on(event, listener);
  });
}

// A peer that publishes a continuous tone and subscribes by hand, as the app does.
class Peer {
  constructor(name, frequency) {
    this.name = name;
    this.frequency = frequency;
    this.room = new Room();
    this.received = [];
    this.data = [];
    this.speakers = [];
    this.videoFrames = [];
    this.room.on(RoomEvent.TrackPublished, (publication) => publication.setSubscribed(true));
    this.room.on(RoomEvent.TrackSubscribed, (track) => {
      if (track.kind === TrackKind.KIND_AUDIO) this.listen(track);
      if (track.kind === TrackKind.KIND_VIDEO) this.watch(track);
    });
    this.room.on(RoomEvent.DataReceived, (payload, participant, kind, topic) =>
      this.data.push({ text: new TextDecoder().decode(payload), from: participant?.identity, topic }),
    );
    this.room.on(RoomEvent.ActiveSpeakersChanged, (speakers) => this.speakers.push(speakers.map((s) => s.identity)));
  }

  async join(url, token) {
    await this.room.connect(url, token, { autoSubscribe: false, dynacast: false });
    this.identity = this.room.localParticipant.identity;
    for (const participant of this.room.remoteParticipants.values()) {
      for (const publication of participant.trackPublications.values()) publication.setSubscribed(true);
    }
  }

  async publishTone() {
    this.source = new AudioSource(RATE, 1);
    this.track = LocalAudioTrack.createAudioTrack(`${this.name}-mic`, this.source);
    const options = new TrackPublishOptions();
    options.source = TrackSource.SOURCE_MICROPHONE;
    this.publication = await this.room.localParticipant.publishTrack(this.track, options);
    this.playing = true;
    this.tone = (async () => {
      let phase = 0;
      while (this.playing) {
        const samples = new Int16Array(FRAME);
        for (let i = 0; i < FRAME; i++) {
          samples[i] = Math.round(Math.sin(phase) * 0.4 * 32767);
          phase += (2 * Math.PI * this.frequency) / RATE;
        }
        await this.source.captureFrame(new AudioFrame(samples, RATE, 1, FRAME));
      }
    })();
  }

  // A camera of moving grey bars, 15 frames a second.
  async publishCamera(width, height) {
    this.video = new VideoSource(width, height);
    const track = LocalVideoTrack.createVideoTrack(`${this.name}-camera`, this.video);
    const options = new TrackPublishOptions();
    options.source = TrackSource.SOURCE_CAMERA;
    await this.room.localParticipant.publishTrack(track, options);
    let n = 0;
    this.camera = setInterval(() => {
      const rgba = new Uint8Array(width * height * 4);
      for (let i = 0; i < width * height; i++) rgba.fill(((i % width) + n * 8) & 0xff, i * 4, i * 4 + 4);
      this.video.captureFrame(new VideoFrame(rgba, width, height, VideoBufferType.RGBA));
      n++;
    }, 66);
  }

  async watch(track) {
    for await (const event of new VideoStream(track)) {
      this.videoFrames.push([event.frame.width, event.frame.height]);
    }
  }

  async listen(track) {
    for await (const frame of new AudioStream(track, RATE, 1)) {
      for (const sample of frame.data) this.received.push(sample);
      if (this.received.length > RATE * 30) this.received.splice(0, RATE * 10);
    }
  }

  // Waits until the last FFT_SIZE samples heard carry a tone, and gives its frequency.
  async heardFrequency(ms = 20000) {
    const deadline = Date.now() + ms;
    while (Date.now() < deadline) {
      if (this.received.length >= FFT_SIZE) {
        const window = this.received.slice(-FFT_SIZE);
        const peak = peakFrequency(window);
        if (peak.loud) return peak.frequency;
      }
      await new Promise((r) => setTimeout(r, 250));
    }
    return null;
  }

  async stop() {
    this.playing = false;
    clearInterval(this.camera);
    await this.room.disconnect();
  }
}

// The Node SDK has no mute call of its own; its engine's request does what the other SDKs' mute does.
function setMuted(track, mute) {
  globalThis._ffiClientInstance.request({
    message: { case: 'localTrackMute', value: { trackHandle: track.ffi_handle.handle, mute } },
  });
}

function peakFrequency(samples) {
  const n = samples.length;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  let energy = 0;
  for (let i = 0; i < n; i++) {
    const hann = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
    re[i] = (samples[i] / 32768) * hann;
    energy += (samples[i] / 32768) ** 2;
  }
  fft(re, im);
  let best = 1;
  for (let k = 2; k < n / 2; k++) if (re[k] ** 2 + im[k] ** 2 > re[best] ** 2 + im[best] ** 2) best = k;
  return { frequency: (best * RATE) / n, loud: Math.sqrt(energy / n) > 0.05 };
}

function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const angle = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len) {
      for (let j = 0; j < len / 2; j++) {
        const wr = Math.cos(angle * j);
        const wi = Math.sin(angle * j);
        const xr = re[i + j + len / 2] * wr - im[i + j + len / 2] * wi;
        const xi = re[i + j + len / 2] * wi + im[i + j + len / 2] * wr;
        re[i + j + len / 2] = re[i + j] - xr;
        im[i + j + len / 2] = im[i + j] - xi;
        re[i + j] += xr;
        im[i + j] += xi;
      }
    }
  }
}

describe('the room server with two LiveKit SDK peers', () => {
  const a = new Peer('a', 440);
  const b = new Peer('b', 660);

  before(async () => {
    base = await startDevServer();
    const alice = await call('POST', '/__test__/tokens', { firstName: 'Alice' });
    const bob = await call('POST', '/__test__/tokens', { firstName: 'Bob' });
    const made = await call('POST', '/voice/rooms', {}, alice.accessToken);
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
