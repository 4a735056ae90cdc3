// A participant on the official LiveKit Node SDK in a process of its own: joins a room of the dev
// server and publishes a camera of moving bars (in simulcast layers, as the SDK does by default)
// until its input ends. The room-of-six test and benchmark start five of these.
//
//   node camera_peer.mjs <url> <token> [width] [height] [frames a second]
//
// Out: {"event": "published"} once the camera is published, {"event": "error", "message"}.
import { LocalVideoTrack, Room, TrackPublishOptions, TrackSource, VideoBufferType, VideoFrame, VideoSource, dispose } from '@livekit/rtc-node';

const [url, token, w = '1280', h = '720', fps = '30'] = process.argv.slice(2);
const width = Number(w);
const height = Number(h);
const say = (line) => process.stdout.write(`${JSON.stringify(line)}\n`);

// A few pictures made once and shown in turn: bars that move, so every frame differs from the last.
const PICTURES = 15;
const pictures = [];
for (let n = 0; n < PICTURES; n++) {
  const rgba = new Uint8Array(width * height * 4);
  const row = new Uint8Array(width * 4);
  for (let x = 0; x < width; x++) {
    const value = ((x + n * 16) & 0xff) >> 1;
    row.set([value, 255 - value, (value * 3) & 0xff, 255], x * 4);
  }
  for (let y = 0; y < height; y++) rgba.set(row, y * width * 4);
  pictures.push(rgba);
}

const room = new Room();
let timer;
try {
  await room.connect(url, token, { autoSubscribe: false, dynacast: false });
  const source = new VideoSource(width, height);
  const track = LocalVideoTrack.createVideoTrack('camera', source);
  const options = new TrackPublishOptions();
  options.source = TrackSource.SOURCE_CAMERA;
  await room.localParticipant.publishTrack(track, options);
  let n = 0;
  timer = setInterval(
    () => source.captureFrame(new VideoFrame(pictures[n++ % PICTURES], width, height, VideoBufferType.RGBA)),
    1000 / Number(fps),
  );
  say({ event: 'published' });
} catch (error) {
  say({ event: 'error', message: String(error) });
}
process.stdin.resume();
process.stdin.on('end', async () => {
  clearInterval(timer);
  await room.disconnect();
  await dispose();
  process.exit(0);
});
