"""Encodes the demo chat's media from the spoken WAV files that make.sh leaves in WORK.

Usage: encode.py WORK OUT
"""

import fractions
import math
import sys
import zlib

import av
import numpy as np

SIZE = (360, 480)  # height, width


def scene(tint):
    """A small landscape (sky, sun, hills) in one tint, so each format's picture tells itself apart."""
    h, w = SIZE
    y, x = np.mgrid[0:h, 0:w]
    sky = np.stack([np.full((h, w), c, float) for c in tint], axis=-1) * (0.55 + 0.45 * (1 - y / h))[..., None]
    picture = sky.copy()
    sun = (x - w * 0.72) ** 2 + (y - h * 0.3) ** 2 < (h * 0.12) ** 2
    picture[sun] = (255, 214, 90)
    ridge = h * 0.62 + 24 * np.sin(x / 37.0) + 12 * np.sin(x / 11.0)
    picture[y > ridge] = (46, 125, 50)
    near = h * 0.8 + 18 * np.sin(x / 53.0 + 1.3)
    picture[y > near] = (27, 94, 32)
    return np.clip(picture, 0, 255).astype(np.uint8)


def write_picture(path, rgb, codec, options=None):
    container = av.open(path, "w", format="image2", options={"update": "1"})
    stream = container.add_stream(codec, rate=1)
    stream.height, stream.width = rgb.shape[:2]
    stream.pix_fmt = {"mjpeg": "yuvj420p", "libwebp": "yuv420p"}[codec]
    stream.options = options or {}
    frame = av.VideoFrame.from_ndarray(rgb, format="rgb24")
    for packet in stream.encode(frame):
        container.mux(packet)
    for packet in stream.encode():
        container.mux(packet)
    container.close()


def write_png(path, rgb):
    h, w = rgb.shape[:2]
    raw = b"".join(b"\x00" + rgb[row].tobytes() for row in range(h))

    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")

    header = w.to_bytes(4, "big") + h.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def read_wav(path, rate):
    """The WAV's sound as mono float frames resampled to `rate`."""
    frames = []
    with av.open(path) as source:
        resampler = av.AudioResampler(format="fltp", layout="mono", rate=rate)
        for frame in source.decode(audio=0):
            frames.extend(resampler.resample(frame))
    return np.concatenate([f.to_ndarray()[0] for f in frames])


def write_audio(path, samples, rate, codec, fmt, bit_rate):
    container = av.open(path, "w", format=fmt)
    stream = container.add_stream(codec, rate=rate, layout="mono")
    stream.bit_rate = bit_rate
    encode_samples(container, stream, samples, rate)
    container.close()


def encode_samples(container, stream, samples, rate):
    step = stream.codec_context.frame_size or 1024
    pts = 0
    for start in range(0, len(samples), step):
        chunk = samples[start:start + step].astype(np.float32)
        if len(chunk) < step:
            chunk = np.pad(chunk, (0, step - len(chunk)))
        frame = av.AudioFrame.from_ndarray(chunk[None, :], format="fltp", layout="mono")
        frame.sample_rate = rate
        frame.pts = pts
        frame.time_base = fractions.Fraction(1, rate)
        pts += step
        for packet in stream.encode(frame):
            container.mux(packet)
    for packet in stream.encode():
        container.mux(packet)


def write_video_note(path, voice, rate):
    """A round note's square video: a disc of colour that turns once, with the voice over it."""
    seconds, fps, side = 3, 15, 240
    container = av.open(path, "w", format="mp4")
    video = container.add_stream("libx264", rate=fps)
    video.width = video.height = side
    video.pix_fmt = "yuv420p"
    video.options = {"crf": "34", "preset": "veryslow"}
    audio = container.add_stream("aac", rate=rate, layout="mono")
    audio.bit_rate = 24000
    y, x = np.mgrid[0:side, 0:side]
    angle = np.arctan2(y - side / 2, x - side / 2)
    for i in range(seconds * fps):
        turn = angle + 2 * math.pi * i / (seconds * fps)
        rgb = np.stack([127 + 100 * np.cos(turn), 127 + 100 * np.cos(turn + 2.1), 127 + 100 * np.cos(turn + 4.2)], -1)
        frame = av.VideoFrame.from_ndarray(rgb.astype(np.uint8), format="rgb24")
        for packet in video.encode(frame):
            container.mux(packet)
    for packet in video.encode():
        container.mux(packet)
    encode_samples(container, audio, voice[: seconds * rate], rate)
    container.close()


def write_pdf(path):
    text = "BT /F1 24 Tf 72 720 Td (Zorva demo report) Tj 0 -36 Td /F1 14 Tf (Calls this week: 12) Tj ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        f"<< /Length {len(text)} >>\nstream\n{text}\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    body = b"%PDF-1.4\n"
    offsets = []
    for number, content in enumerate(objects, 1):
        offsets.append(len(body))
        body += f"{number} 0 obj\n{content}\nendobj\n".encode("latin-1")
    xref = len(body)
    body += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    body += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    body += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(body)


def main(work, out):
    write_picture(f"{out}/photo.jpg", scene((90, 150, 230)), "mjpeg", {"qscale": "6"})
    write_picture(f"{out}/photo.webp", scene((40, 170, 170)), "libwebp", {"quality": "60"})
    write_png(f"{work}/photo_heic.png", scene((150, 90, 200)))
    rate = 24000
    voice = read_wav(f"{work}/voice.wav", rate)
    write_audio(f"{out}/voice.m4a", voice, rate, "aac", "mp4", 32000)
    write_audio(f"{out}/call.mp3", read_wav(f"{work}/call.wav", rate), rate, "libmp3lame", "mp3", 32000)
    write_video_note(f"{out}/video_note.mp4", voice, rate)
    write_pdf(f"{out}/report.pdf")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
