// What the SDK peer tests share: the dev server they start, its control calls, and a peer on the
// official LiveKit Node SDK that publishes a tone and listens.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

import {
  AudioFrame,
  AudioSource,
  AudioStream,
  EncryptionType,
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

export { RoomEvent, TrackSource, dispose };

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const RATE = 48000;
const FRAME = 480; // 10 ms
export const FFT_SIZE = 16384;

export let server;
let base;

export async function startDevServer() {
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
      if (match) resolvePromise((base = `http://127.0.0.1:${match[1]}`));
    });
    server.on('exit', (code) => reject(new Error(`the dev server exited (${code})`)));
  });
}

export async function call(method, path, body, bearer) {
  const headers = { 'Content-Type': 'application/json' };
  if (bearer) headers.Authorization = `Bearer ${bearer}`;
  const res = await fetch(base + path, { method, headers, body: body ? JSON.stringify(body) : undefined });
  const text = await res.text();
  assert.ok(res.ok, `${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : {};
}

// Resolves with the first value `pick` returns for an event (anything but undefined).
export function waitFor(emitter, event, pick = (...args) => args, ms = 15000) {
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
export class Peer {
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

  // With `sharedKey` the room is end-to-end encrypted (AES-GCM, the SDK's default key options).
  async join(url, token, sharedKey) {
    const options = { autoSubscribe: false, dynacast: false };
    if (sharedKey)
      options.encryption = {
        keyProviderOptions: { sharedKey: new TextEncoder().encode(sharedKey) },
        encryptionType: EncryptionType.GCM,
      };
    await this.room.connect(url, token, options);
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

  // Takes the tone's track away (publishTone publishes a new one).
  async unpublishTone() {
    this.playing = false;
    await this.tone;
    await this.room.localParticipant.unpublishTrack(this.publication.sid);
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

  // A still picture of four coloured quarters (top left, top right, bottom left, bottom right, each
  // [r, g, b]) published as a camera or a shared screen, 15 frames a second.
  async publishPicture(name, source, width, height, quarters) {
    const video = new VideoSource(width, height);
    const track = LocalVideoTrack.createVideoTrack(`${this.name}-${name}`, video);
    const options = new TrackPublishOptions();
    options.source = source;
    // One layer: the picture comes in the size it is sent from the first frame (a simulcast sender
    // adds its larger layers only as its bandwidth estimate grows).
    options.simulcast = false;
    await this.room.localParticipant.publishTrack(track, options);
    const rgba = new Uint8Array(width * height * 4);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const [r, g, b] = quarters[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
        rgba.set([r, g, b, 255], (y * width + x) * 4);
      }
    }
    this.pictures = this.pictures || [];
    this.pictures.push(setInterval(() => video.captureFrame(new VideoFrame(rgba, width, height, VideoBufferType.RGBA)), 66));
  }

  // Each video frame's size; every tenth frame, kept in RGBA as `lastPicture`, whose colours a test
  // may read with colourAt.
  async watch(track) {
    let n = 0;
    for await (const event of new VideoStream(track)) {
      this.videoFrames.push([event.frame.width, event.frame.height]);
      if (n++ % 10 === 0) this.lastPicture = event.frame.convert(VideoBufferType.RGBA);
    }
  }

  // The [r, g, b] of the last kept picture at (x, y), or null before the first.
  colourAt(x, y) {
    const picture = this.lastPicture;
    if (!picture) return null;
    const at = (y * picture.width + x) * 4;
    return [picture.data[at], picture.data[at + 1], picture.data[at + 2]];
  }

  async listen(track) {
    for await (const frame of new AudioStream(track, RATE, 1)) {
      for (const sample of frame.data) this.received.push(sample);
      if (this.received.length > RATE * 30) this.received.splice(0, RATE * 10);
    }
  }

  // Waits until the last FFT_SIZE samples heard carry a tone, and gives its frequency.
  // The frequency of a steady tone: two loud windows in a row agreeing on it, as a listener hears
  // a tone and not the moment a sender's level or clock settles.
  async heardFrequency(ms = 20000) {
    const deadline = Date.now() + ms;
    let last = null;
    while (Date.now() < deadline) {
      if (this.received.length >= FFT_SIZE) {
        const peak = peakFrequency(this.received.slice(-FFT_SIZE));
        if (peak.loud && last !== null && Math.abs(peak.frequency - last) <= (2 * RATE) / FFT_SIZE) return peak.frequency;
        last = peak.loud ? peak.frequency : null;
      }
      await new Promise((r) => setTimeout(r, 250));
    }
    return last;
  }

  async stop() {
    this.playing = false;
    clearInterval(this.camera);
    for (const picture of this.pictures || []) clearInterval(picture);
    await this.room.disconnect();
  }
}

// The Node SDK has no mute call of its own; its engine's request does what the other SDKs' mute does.
export function setMuted(track, mute) {
  globalThis._ffiClientInstance.request({
    message: { case: 'localTrackMute', value: { trackHandle: track.ffi_handle.handle, mute } },
  });
}

export function peakFrequency(samples) {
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

// The app's room client as a peer (the program livekit_app_peer of the app's build, in
// "$ZORVA_BUILD_DIR/tests", build/ of the repository by default).
export const appProgram = resolve(process.env.ZORVA_BUILD_DIR || resolve(repoRoot, 'build'), 'tests/livekit_app_peer');

// The app's peer: its output lines as events, its input as commands.
export class AppPeer {
  constructor() {
    this.lines = [];
    this.waiters = [];
  }

  // With `sharedKey` the app's room is end-to-end encrypted with it.
  start(url, token, frequency, sharedKey) {
    const env = { ...process.env };
    if (sharedKey) env.ZORVA_APP_PEER_KEY = sharedKey;
    this.process = spawn(appProgram, [url, token, String(frequency)], { stdio: ['pipe', 'pipe', 'inherit'], env });
    this.process.stdout.setEncoding('utf8');
    let pending = '';
    this.process.stdout.on('data', (chunk) => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf('\n')) >= 0) {
        const text = pending.slice(0, end);
        pending = pending.slice(end + 1);
        let line;
        try {
          line = JSON.parse(text);
        } catch {
          continue;
        }
        this.lines.push(line);
        for (const waiter of [...this.waiters]) waiter(line);
      }
    });
  }

  // The first line (from now on, or already seen when `past`) that `accept` takes.
  next(accept, ms = 30000, past = false) {
    const seen = past ? this.lines.find(accept) : undefined;
    if (seen) return Promise.resolve(seen);
    return new Promise((resolvePromise, reject) => {
      const waiter = (line) => {
        if (!accept(line)) return;
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== waiter);
        resolvePromise(line);
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`the app peer never said what was awaited; last lines: ${JSON.stringify(this.lines.slice(-5))}`));
      }, ms);
      this.waiters.push(waiter);
    });
  }

  send(command) {
    this.process.stdin.write(`${JSON.stringify(command)}\n`);
  }

  async stop() {
    // Gone already (ended, or killed when it took too long to leave): there is nothing to wait for.
    if (!this.process || this.process.exitCode !== null || this.process.signalCode !== null) return;
    this.send({ cmd: 'leave' });
    const exited = once(this.process, 'exit');
    const timer = setTimeout(() => this.process.kill(), 10000);
    await exited;
    clearTimeout(timer);
  }
}
