#!/usr/bin/python3
"""Writes the input pictures and the expected results of the image effects as 24-bit BMP files.

The expected pixels are computed here with numpy and PIL from the effects' rules, apart from
the code under test. Usage: art_img_pictures.py <output folder>

Files: in_WxH.bmp (seeded noise with black and white blocks and grey ties), other_WxH.bmp and
mask_WxH.bmp (further noise), tile_WxH.bmp, <case>_WxH.bmp for every case below, and
photo.jpg (a JPEG picture for the conversion of other graphics).
Arrays are rows x columns x (red, green, blue), int64 while computing.
"""
import os
import sys

import numpy as np
from PIL import Image, ImageOps

SIZES = [(1, 1), (1, 9), (13, 1), (2, 3), (4, 4), (7, 5), (31, 17), (64, 48)]
SEED = 20261212  # the scripted generator's first state, as the tests install it
TILE_TARGET = (23, 17)


# ---- arithmetic ---------------------------------------------------------------------------

def tdiv(a, b):
    """Integer division truncating toward zero (Python's // floors)."""
    a = np.asarray(a, dtype=np.int64)
    q = np.abs(a) // abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def clamp(a):
    return np.clip(a, 0, 255).astype(np.int64)


def grey(img):
    # Halves to even: ties are exact in floating point (k + 0.5 is representable).
    return np.round((30 * img[..., 0] + 59 * img[..., 1] + 11 * img[..., 2]) / 100).astype(np.int64)


class Lcg:
    """The tests' scripted generator: Random(n) for n > 0 is the next state mod n."""

    def __init__(self):
        self.state = SEED

    def __call__(self, n):
        if n <= 0:
            return 0
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state % n


# ---- the single steps ---------------------------------------------------------------------

def convolve(img, kernel, divisor, offsets=(0, 0, 0)):
    h, w = img.shape[:2]
    p = np.pad(img, ((1, 1), (1, 1), (0, 0)), mode="edge").astype(np.int64)
    total = np.zeros_like(img, dtype=np.int64)
    for k in range(9):
        total += np.int64(kernel[k]) * p[k // 3:k // 3 + h, k % 3:k % 3 + w]
    return clamp(tdiv(total, divisor) + np.array(offsets, dtype=np.int64))


def grayscale(img):
    g = grey(img)
    return np.stack([g, g, g], axis=-1)


def pil(img):
    return Image.fromarray(img.astype(np.uint8), "RGB")


def from_pil(image):
    return np.asarray(image, dtype=np.int64).copy()


def invert(img):
    return from_pil(ImageOps.invert(pil(img)))


def contrast(img, amount):
    a = amount * 10 if amount > 0 else amount
    d = tdiv(np.abs(127 - img) * a, 255)
    return clamp(np.where(img > 127, img + d, img - d))


def posterize(img, amount):
    s = int(np.clip(amount, 0, 255)) or 1
    return clamp(np.round(img / s) * s)


def saturation(img, amount):
    s = amount + 128
    g = (img.sum(axis=-1) // 3)[..., None]
    return clamp(g + tdiv((img - g) * s, 128))


def blend_toward(a, b, percent):
    p = min(max(percent, 1), 100)
    out = a.copy()
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    x, y = a[:h, :w], b[:h, :w]
    move = np.round(np.abs(y - x) * p / 100).astype(np.int64)
    out[:h, :w] = np.where(x < y, x + move, x - move)
    return out


def solarize(img, amount):
    return blend_toward(img, np.minimum(img, 255 - img), round(amount / 255 * 100))


def color_noise(img, amount, rnd):
    out = img.copy()
    for y in range(img.shape[0]):
        for x in range(img.shape[1]):
            for c in range(3):
                out[y, x, c] = out[y, x, c] + rnd(amount) - int(tdiv(amount, 2))
    return clamp(out)


def mono_noise(img, amount, rnd):
    out = img.copy()
    for y in range(img.shape[0]):
        for x in range(img.shape[1]):
            out[y, x] += rnd(amount) - int(tdiv(amount, 2))
    return clamp(out)


def mosaic(img, n):
    if n <= 1:
        return img.copy()
    h, w = img.shape[:2]
    rows = (np.arange(h) // n) * n
    cols = (np.arange(w) // n) * n
    return img[rows][:, cols]


def spray(img, amount, rnd):
    h, w = img.shape[:2]
    out = img.copy()
    for y in range(h):
        for x in range(w):
            r = rnd(amount)
            sx = x + r - rnd(2 * r)
            sy = y + r - rnd(2 * r)
            if 0 <= sx < w and 0 <= sy < h:
                out[sy, x] = img[y, sx]
    return out


def split_blur(img, distance):
    """In place, rows from the top: samples above and to the left are already rewritten.
    Outside the picture the row or column itself is taken."""
    h, w = img.shape[:2]
    d = min(distance, min(w, h) - 1)
    out = img.copy()
    if d <= 0:
        return out
    for y in range(h):
        up = y - d if y - d >= 0 else y
        down = y + d if y + d < h else y
        for x in range(w):
            left = x - d if x - d >= 0 else x
            right = x + d if x + d < w else x
            out[y, x] = (out[up, left] + out[down, left] + out[up, right] + out[down, right]) // 4
    return out


def gaussian_blur(img, amount):
    for _ in range(min(max(amount, 1), 40) + 1):
        img = split_blur(img, 3)
    return img


# ---- filters of the image control ---------------------------------------------------------

IDENTITY = [0, 0, 0, 0, 1, 0, 0, 0, 0]
FIND_EDGES = [
    [-1, 1, 1, -1, -2, 1, -1, 1, 1], [1, 1, -1, 1, -2, -1, 1, 1, -1],
    [-1, -1, -1, 1, -2, 1, 1, 1, 1], [1, 1, 1, 1, -2, 1, -1, -1, -1],
    [-1, -1, 1, -1, -2, 1, 1, 1, 1], [1, -1, -1, 1, -2, -1, 1, 1, 1],
    [1, 1, 1, -1, -2, 1, -1, -1, 1], [1, 1, 1, 1, -2, -1, 1, -1, -1],
]
# Cells (lit, shaded) per direction: left, right, up, down, up-left, up-right, down-left, down-right.
EMBOSS_CELLS = [(3, 5), (5, 3), (1, 7), (7, 1), (0, 8), (2, 6), (6, 2), (8, 0)]
DRAFT_OUTLINES = ([3, 0, 3, 0, -10, 0, 3, 0, 3], 2)
FILTERS = {
    "AntiAlias": ([0, 1, 0, 1, 4, 1, 0, 1, 0], 8),
    "HiPass": ([-1, -1, -1, -1, 9, -1, -1, -1, -1], 1),
    "Laplace": ([-1, -1, -1, -1, 8, -1, -1, -1, -1], 1),
    "Sharpen": ([-1, -1, -1, -1, 16, -1, -1, -1, -1], 8),
    "Soften": ([2, 2, 2, 2, 0, 2, 2, 2, 2], 16),
    "SoftenLess": ([0, 1, 0, 1, 2, 1, 0, 1, 0], 6),
    "Blur": ([3, 3, 3, 3, 8, 3, 3, 3, 3], 32),
    "EdgeEnhance": ([0, -1, 0, -1, 5, -1, 0, -1, 0], 1),
    "DraftOutlines": DRAFT_OUTLINES,
    "CustomNegativeDivisor": ([1, -2, 3, 0, 5, -1, 2, 2, -7], -3),
    "CustomLargeCells": ([100000000, -7, 0, 0, 1, 0, -99999999, 0, 3], 9999),
}


def emboss(img, amount, direction, is_color):
    kernel = [0] * 9
    kernel[4] = 1 if is_color else 0
    lit, shaded = EMBOSS_CELLS[direction]
    kernel[lit], kernel[shaded] = amount, -amount
    offset = 0 if is_color else 125
    out = convolve(img, kernel, 1, (offset, offset, offset))
    return out if is_color else grayscale(out)


def chalk(img):
    img = convolve(img, *DRAFT_OUTLINES)
    img = split_blur(img, 2)
    img = emboss(img, 2, 4, False)
    img = convolve(img, FIND_EDGES[4], 1)
    return grayscale(img)


# ---- compositions -------------------------------------------------------------------------

GS_RECT, GS_HORIZ_CENTER, GS_VERT_CENTER, GS_LEFT, GS_RIGHT, GS_UP, GS_DOWN = 0, 3, 4, 5, 6, 7, 8
RECT_SHAPES = {"Rect": GS_RECT, "HorizCenter": GS_HORIZ_CENTER, "VertCenter": GS_VERT_CENTER, "Left": GS_LEFT,
               "Right": GS_RIGHT, "Up": GS_UP, "Down": GS_DOWN}


def rgb(color):
    return np.array([color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF], dtype=np.int64)


def own_steps(shape, w, h):
    return {GS_LEFT: w, GS_RIGHT: w, GS_UP: h, GS_DOWN: h}.get(shape, min(w, h) // 2)


def step_limit(shape, w, h):
    return {GS_LEFT: w, GS_RIGHT: w, GS_UP: h, GS_DOWN: h}.get(shape, min(w // 2, h // 2))


def figure(shape, w, h, m):
    """Rows and columns covered by the rectangle figure inset by m (right and bottom exclusive)."""
    return {
        GS_RECT: (slice(m, h - m), slice(m, w - m)),
        GS_HORIZ_CENTER: (slice(m, h - m), slice(0, w)),
        GS_VERT_CENTER: (slice(0, h), slice(m, w - m)),
        GS_LEFT: (slice(0, h), slice(m, w)),
        GS_RIGHT: (slice(0, h), slice(0, w - m)),
        GS_UP: (slice(m, h), slice(0, w)),
        GS_DOWN: (slice(0, h - m), slice(0, w)),
    }[shape]


def shape_gradient(c1, c2, w, h, steps, shape, fixed, mask_mode):
    if not fixed:
        steps = own_steps(shape, w, h)
    steps = min(max(steps, 1), step_limit(shape, w, h))
    a, b = rgb(c1), rgb(c2)
    img = np.empty((h, w, 3), dtype=np.int64)
    img[:, :] = a
    if mask_mode:
        img[figure(shape, w, h, steps)] = b
    elif steps == 0:  # a side of 1: only the outer colour
        pass
    else:
        for m in range(steps + 1):
            colour = a + np.array([round(m * (y - x) / steps) for x, y in zip(a, b)], dtype=np.int64)
            img[figure(shape, w, h, m)] = colour
    if fixed:
        img = convolve(img, [0, 1, 0, 1, 1, 1, 0, 1, 0], 5)
    if mask_mode:
        outer = np.all(img == a, axis=-1)
        img = np.where(outer[..., None], 0, 255).astype(np.int64) * np.ones(3, dtype=np.int64)
        img = convolve(img, [0, 1, 0, 1, 0, 1, 0, 1, 0], 4)
    return img


def mask_blend(a, b, mask):
    f = grey(mask)[..., None]
    move = np.round(f * np.abs(b - a) / 255).astype(np.int64)
    return np.where(a < b, a + move, a - move)


def tile_into(tile, w, h):
    th, tw = tile.shape[:2]
    return np.tile(tile, (-(-h // th), -(-w // tw), 1))[:h, :w]


def add_frame(img, texture, width, alpha, shape, feathered):
    h, w = img.shape[:2]
    mask = shape_gradient(0x000000, 0xFFFFFF, w, h, width, shape, True, not feathered)
    return blend_toward(img, mask_blend(texture, img, mask), alpha)


def simple_frame(img, width, alpha, color, shape):
    texture = np.empty_like(img)
    texture[:, :] = rgb(color)
    return add_frame(img, texture, width, alpha, shape, False)


def gradient_frame(img, width, alpha, src, dst, shape, feathered):
    h, w = img.shape[:2]
    return add_frame(img, shape_gradient(src, dst, w, h, width, shape, True, False), width, alpha, shape, feathered)


def bitmap_frame(img, tile, width, alpha, shape, feathered):
    h, w = img.shape[:2]
    return add_frame(img, tile_into(tile, w, h), width, alpha, shape, feathered)


def interlaced(img, color, line_width, space, alpha):
    h = img.shape[0]
    line_width, space = max(line_width, 1), max(space, 1)
    lined = img.copy()
    y = 0
    for _ in range(h // (line_width + space) + 1):
        for _ in range(line_width):
            if y < h:
                lined[y, :] = rgb(color)
            y += 1
        y += space
    return blend_toward(img, convolve(lined, [0, 1, 0, 1, 4, 1, 0, 1, 0], 8), alpha)


# ---- the cases ----------------------------------------------------------------------------

def cases():
    """Case name -> function of (picture, other, mask, tile) giving the expected picture."""
    c = {}
    for name, (kernel, divisor) in FILTERS.items():
        c[name] = lambda p, o, m, t, k=kernel, d=divisor: convolve(p, k, d)
    for i, kernel in enumerate(FIND_EDGES):
        c[f"FindEdges{i}"] = lambda p, o, m, t, k=kernel: convolve(p, k, 1)
    for i in range(8):
        c[f"Emboss{i}Color"] = lambda p, o, m, t, i=i: emboss(p, 3, i, True)
        c[f"Emboss{i}Grey"] = lambda p, o, m, t, i=i: emboss(p, 2, i, False)
    c["ChangeRgbZero"] = lambda p, o, m, t: p.copy()
    c["ChangeRgb"] = lambda p, o, m, t: convolve(p, IDENTITY, 1, (40, -20, 300))
    c["BrightnessUp"] = lambda p, o, m, t: np.full_like(p, 255)
    c["BrightnessDown"] = lambda p, o, m, t: np.zeros_like(p)
    c["Brightness17"] = lambda p, o, m, t: clamp(p + 17)
    c["GrayScale"] = lambda p, o, m, t: grayscale(p)
    c["Invert"] = lambda p, o, m, t: invert(p)
    for amount in (1, 5, -30):
        c[f"Contrast{amount}"] = lambda p, o, m, t, a=amount: contrast(p, a)
    for amount in (-128, 0, 70, -50):
        c[f"Saturation{amount}"] = lambda p, o, m, t, a=amount: saturation(p, a)
    for amount in (0, 1, 64, 300, -5):
        c[f"Posterize{amount}"] = lambda p, o, m, t, a=amount: posterize(p, a)
    for amount in (0, 128, 255):
        c[f"Solarize{amount}"] = lambda p, o, m, t, a=amount: solarize(p, a)
    for amount in (0, 3, 5):
        c[f"Mosaic{amount}"] = lambda p, o, m, t, a=amount: mosaic(p, a)
    c["SplitBlur2"] = lambda p, o, m, t: split_blur(p, 2)
    c["SplitBlur255"] = lambda p, o, m, t: split_blur(p, 255)
    for amount in (0, 10, 50):
        c[f"GaussianBlur{amount}"] = lambda p, o, m, t, a=amount: gaussian_blur(p, a)
    c["HorizontalMirror"] = lambda p, o, m, t: from_pil(ImageOps.flip(pil(p)))
    c["VerticalMirror"] = lambda p, o, m, t: from_pil(ImageOps.mirror(pil(p)))
    c["Chalk"] = lambda p, o, m, t: chalk(p)
    c["TopographicalEmboss"] = lambda p, o, m, t: emboss(posterize(p, 64), 2, 7, True)
    c["ColorNoise"] = lambda p, o, m, t: color_noise(p, 40, Lcg())
    c["MonoNoise"] = lambda p, o, m, t: mono_noise(p, 41, Lcg())
    c["Spray"] = lambda p, o, m, t: spray(p, 3, Lcg())
    c["RuggedRustyEmboss"] = lambda p, o, m, t: convolve(emboss(mono_noise(p, 30, Lcg()), 300 & 0xFF, 1, False),
                                                          IDENTITY, 1, (80, 20, -32))
    for percent in (0, 37, 100, 250):
        c[f"BlendToward{percent}"] = lambda p, o, m, t, a=percent: blend_toward(p, o, a)
    c["MaskBlend"] = lambda p, o, m, t: mask_blend(p, o, m)
    c["AlphaBlend"] = lambda p, o, m, t: blend_toward(p, o[:max(1, o.shape[0] - 2), :max(1, o.shape[1] // 2 + 1)], 60)
    c["TileBitmap"] = lambda p, o, m, t: tile_into(p, *TILE_TARGET)
    c["Interlaced1x1"] = lambda p, o, m, t: interlaced(p, 0x3C0AC8, 1, 1, 100)
    c["Interlaced3x2"] = lambda p, o, m, t: interlaced(p, 0x3C0AC8, 3, 2, 40)
    c["Interlaced0x0"] = lambda p, o, m, t: interlaced(p, 0xFFFFFF, 0, 0, 0)
    for name, shape in RECT_SHAPES.items():
        c[f"Gradient{name}"] = lambda p, o, m, t, s=shape: blend_toward(
            p, shape_gradient(0x102030, 0xF0E0D0, p.shape[1], p.shape[0], 20, s, False, False), 70)
        c[f"SimpleFrame{name}"] = lambda p, o, m, t, s=shape: simple_frame(p, 3, 100, 0x2080FF, s)
        c[f"SimpleFrame{name}Alpha0"] = lambda p, o, m, t, s=shape: simple_frame(p, 2, 0, 0xFFFFFF, s)
        c[f"GradientFrame{name}"] = lambda p, o, m, t, s=shape: gradient_frame(p, 4, 80, 0x0000FF, 0xFF8000, s, False)
        c[f"GradientFrame{name}Feathered"] = lambda p, o, m, t, s=shape: gradient_frame(
            p, 5, 100, 0x00FF00, 0x000000, s, True)
        c[f"BitmapFrame{name}"] = lambda p, o, m, t, s=shape: bitmap_frame(p, t, 3, 100, s, False)
        c[f"BitmapFrame{name}Feathered"] = lambda p, o, m, t, s=shape: bitmap_frame(p, t, 6, 55, s, True)
    return c


# ---- inputs -------------------------------------------------------------------------------

def grey_ties(rng):
    """For every grey level q 0..254 that has one, a colour whose grey is exactly q + 1/2."""
    r, g = np.meshgrid(np.arange(256), np.arange(256), indexing="ij")
    ties = []
    for q in range(255):
        rest = 100 * q + 50 - 30 * r - 59 * g  # 11 x blue
        found = np.argwhere((rest >= 0) & (rest <= 11 * 255) & (rest % 11 == 0))
        if len(found) == 0:
            continue
        i, j = found[rng.integers(len(found))]
        ties.append((i, j, rest[i, j] // 11))
    return np.array(ties, dtype=np.int64)


def noise(w, h, rng, ties):
    img = rng.integers(0, 256, size=(h, w, 3), dtype=np.int64)
    # Black and white blocks drive sums past both ends of the channel range.
    img[h // 3:h // 3 + 3, :w // 3] = 0
    img[2 * h // 3:2 * h // 3 + 3, 2 * w // 3:] = 255
    flat = img.reshape(-1, 3)
    count = min(len(ties), flat.shape[0] // 2)
    picked = ties if count == len(ties) else ties[rng.choice(len(ties), count, replace=False)]
    spots = rng.choice(flat.shape[0], count, replace=False)
    flat[spots] = picked
    return img


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(7)
    ties = grey_ties(rng)
    table = cases()
    photo = np.zeros((16, 24, 3), dtype=np.int64)
    photo[:, :12] = (200, 40, 90)
    photo[8:, 12:] = (20, 220, 250)
    pil(photo).save(os.path.join(folder, "photo.jpg"), quality=90)
    for w, h in SIZES:
        picture, other, mask = noise(w, h, rng, ties), noise(w, h, rng, ties), noise(w, h, rng, ties)
        tile = rng.integers(0, 256, size=(max(1, h // 2), max(1, w // 3 + 1), 3), dtype=np.int64)
        for name, img in (("in", picture), ("other", other), ("mask", mask), ("tile", tile)):
            pil(img).save(os.path.join(folder, f"{name}_{w}x{h}.bmp"))
        for name, fn in table.items():
            pil(fn(picture, other, mask, tile)).save(os.path.join(folder, f"{name}_{w}x{h}.bmp"))


if __name__ == "__main__":
    main()
