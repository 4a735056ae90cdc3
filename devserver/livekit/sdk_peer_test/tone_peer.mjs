// A participant on the official LiveKit Node SDK in a process of its own: joins a room of the dev
// server, publishes its microphone as a tone (a voice that never pauses), subscribes to every sound
// track of the room and takes what it hears as 48 kHz mono, until its input ends. The audio call
// benchmark sets it beside the app's room client to compare what each side costs.
//
//   node tone_peer.mjs <url> <token> [frequency in Hz]
//
// Out: {"event": "published"} once the tone is published, {"event": "heard", "samples", "level"}
// (what it heard since the last such line, its loudness 0 to 1) once a second, {"event": "error",
// "message"}.
import {
  AudioFrame,
  AudioSource,
  AudioStream,
  LocalAudioTrack,
  Room,
  RoomEvent,
  TrackKind,
  TrackPublishOptions,
  TrackSource,
  dispose,
} from '@livekit/rtc-node';

const [url, token, hz = '523'] = process.argv.slice(2);
const RATE = 48000;
const FRAME = 480; // 10 ms, as a microphone hands it over
const say = (line) => process.stdout.write(`${JSON.stringify(line)}\n`);

// One second of the tone made once, handed over in turn: a whole number of periods, so it loops
// without a click, and the peer's own cost is the SDK's, not the making of a sine.
const frames = [];
for (let n = 0; n < RATE / FRAME; n++) {
  const samples = new Int16Array(FRAME);
  for (let i = 0; i < FRAME; i++) samples[i] = Math.round(Math.sin((2 * Math.PI * Number(hz) * (n * FRAME + i)) / RATE) * 0.3 * 32767);
  frames.push(samples);
}

let heard = 0;
let energy = 0;
async function listen(track) {
  for await (const frame of new AudioStream(track, RATE, 1)) {
    const data = frame.data;
    heard += data.length;
    // One sample in 16 is enough to tell sound from silence.
    for (let i = 0; i < data.length; i += 16) energy += (data[i] / 32768) ** 2 * 16;
  }
}

const room = new Room();
let playing = true;
let report;
room.on(RoomEvent.TrackPublished, (publication) => publication.setSubscribed(true));
room.on(RoomEvent.TrackSubscribed, (track) => {
  if (track.kind === TrackKind.KIND_AUDIO) listen(track);
});
try {
  await room.connect(url, token, { autoSubscribe: false, dynacast: false });
  for (const participant of room.remoteParticipants.values())
    for (const publication of participant.trackPublications.values()) publication.setSubscribed(true);
  const source = new AudioSource(RATE, 1);
  const track = LocalAudioTrack.createAudioTrack('microphone', source);
  const options = new TrackPublishOptions();
  options.source = TrackSource.SOURCE_MICROPHONE;
  await room.localParticipant.publishTrack(track, options);
  (async () => {
    for (let n = 0; playing; n = (n + 1) % frames.length) await source.captureFrame(new AudioFrame(frames[n], RATE, 1, FRAME));
  })();
  report = setInterval(() => {
    say({ event: 'heard', samples: heard, level: heard ? Math.sqrt(energy / heard) : 0 });
    heard = 0;
    energy = 0;
  }, 1000);
  say({ event: 'published' });
} catch (error) {
  say({ event: 'error', message: String(error) });
}
process.stdin.resume();
process.stdin.on('end', async () => {
  playing = false;
  clearInterval(report);
  await room.disconnect();
  await dispose();
  process.exit(0);
});
