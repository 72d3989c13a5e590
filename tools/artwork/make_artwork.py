#!/usr/bin/python3
"""Draws the DQM359 artwork and writes it to resources/.

Every picture is stored at twice its on-screen size, drawn here at a further
supersampling factor and reduced with a Lanczos filter for clean edges.

Needs Debian's python3-pil and fonts-dejavu-core; the build only uses the PNGs
this writes, so run it again only to restyle:

    /usr/bin/python3 tools/artwork/make_artwork.py [output-dir]

Panel coordinates below are on-screen pixels of the 300 x 525 panel; they must
agree with DQM359UI::resized(), which puts the buttons and LEDs over the wells
and spots drawn here.
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "resources")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

SWEEP_DEGREES = 297.0  # the knobs turn +-148.5 degrees about 12 o'clock

# --- layout shared with DQM359UI::resized() (x, y, w, h on screen) ----------
METER_LEDS = [(1, (29, 38)), (2, (29, 59)), (3, (29, 79)), (4, (28, 99)), (6, (29, 119)),
              (8, (29, 140)), (10, (29, 161)), (12, (29, 181)), (15, (29, 201)), (20, (29, 221))]
IN_BUTTON = (85, 42)
MODE_BUTTON = (85, 166)
IN_LED = (104, 79)
HF_ONLY_LED = (104, 201)
LISTEN_BUTTONS = [("OUTPUT", (235, 85)), ("DETECTOR", (235, 135)), ("DS", (235, 186))]
LISTEN_LEDS = [(270, 91), (270, 141), (270, 190)]
FREQUENCY_KNOB = (36, 246)
RANGE_KNOB = (37, 356)
VERSION_LABEL = (153, 8, 62, 24)
LED_SIZE = 20
BUTTON_SIZE = (35, 40)
KNOB_SIZE = 100

# Where the round face sits inside the 70 x 80 button picture.
BUTTON_FACE_CENTRE = (35.0, 32.0)
BUTTON_FACE_RADIUS = 26.0

# --- colours ------------------------------------------------------------------
PANEL = (44, 45, 48)
PRINT = (222, 220, 210)
PRINT_DIM = (150, 150, 146)
ACCENT = (236, 192, 52)


def font(name, px):
    return ImageFont.truetype(os.path.join(FONT_DIR, name), int(round(px)))


def premultiplied_reduce(img, size):
    """Lanczos reduction without dark fringes along transparent edges."""
    if img.mode == "RGBA":
        return img.convert("RGBa").resize(size, Image.LANCZOS).convert("RGBA")
    return img.resize(size, Image.LANCZOS)


def clamp8(v):
    return max(0, min(255, int(round(v))))


def radial_alpha(size, centre, inner, outer):
    """L image: 255 inside `inner`, fading linearly to 0 at `outer`."""
    w, h = size
    cx, cy = centre
    mask = Image.new("L", size, 0)
    px = mask.load()
    for y in range(h):
        for x in range(w):
            r = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if r <= inner:
                px[x, y] = 255
            elif r < outer:
                px[x, y] = clamp8(255 * (outer - r) / (outer - inner))
    return mask


def disc_mask(size, centre, radius):
    mask = Image.new("L", size, 0)
    cx, cy = centre
    ImageDraw.Draw(mask).ellipse((cx - radius, cy - radius, cx + radius, cy + radius), fill=255)
    return mask


def radial_fill(size, centre, radius, colour_at):
    """RGB image whose colour depends on the distance from `centre` (0..1 inside `radius`)."""
    w, h = size
    cx, cy = centre
    img = Image.new("RGB", size)
    px = img.load()
    for y in range(h):
        for x in range(w):
            t = min(1.0, math.hypot(x + 0.5 - cx, y + 0.5 - cy) / radius)
            px[x, y] = colour_at(t)
    return img


def vertical_fill(size, top, bottom):
    w, h = size
    img = Image.new("RGB", size)
    draw = ImageDraw.Draw(img)
    for y in range(h):
        t = y / max(1, h - 1)
        draw.line((0, y, w, y), fill=tuple(clamp8(a + (b - a) * t) for a, b in zip(top, bottom)))
    return img


def mix(a, b, t):
    return tuple(clamp8(x + (y - x) * t) for x, y in zip(a, b))


def layer(size):
    return Image.new("RGBA", size, (0, 0, 0, 0))


def paste_colour(dst, colour, mask):
    dst.alpha_composite(Image.composite(Image.new("RGBA", dst.size, colour + (255,)), layer(dst.size), mask))


def save(img, name):
    path = os.path.join(OUT, name)
    img.save(path, optimize=True)
    print("wrote", os.path.relpath(path, ROOT), img.size, img.mode)


# --- knob layers (200 x 200, centre 100, 100) --------------------------------
KNOB_PX = 200
KSS = 4  # supersampling
KC = KNOB_PX * KSS / 2.0


def knob_canvas():
    return layer((KNOB_PX * KSS, KNOB_PX * KSS))


def finish_knob(img):
    out = premultiplied_reduce(img, (KNOB_PX, KNOB_PX))
    # The turned layers must never reach the corners: nothing visible past 80 px.
    fence = radial_alpha(out.size, (100, 100), 79.0, 79.5)
    out.putalpha(ImageChops.multiply(out.getchannel("A"), fence))
    return out


def knob_base():
    s = KSS
    img = knob_canvas()
    size = img.size
    # Soft shadow, offset downwards, fading out well before 80 px.
    shadow = Image.new("L", size, 0)
    ImageDraw.Draw(shadow).ellipse((KC - 47 * s, KC - 40 * s, KC + 47 * s, KC + 58 * s), fill=190)
    shadow = shadow.filter(ImageFilter.GaussianBlur(9 * s))
    shadow = ImageChops.multiply(shadow, radial_alpha(size, (KC, KC), 62 * s, 78 * s))
    img.alpha_composite(Image.merge("RGBA", [Image.new("L", size, 0)] * 3 + [shadow]))
    # Skirt of the knob: opaque dark grey with a faint rim.
    skirt = radial_fill(size, (KC, KC), 45 * s, lambda t: mix((46, 46, 49), (30, 30, 32), t ** 3))
    img.alpha_composite(Image.merge("RGBA", list(skirt.split()) + [disc_mask(size, (KC, KC), 45 * s)]))
    return finish_knob(img)


def knob_body():
    s = KSS
    img = knob_canvas()
    size = img.size
    paste_colour(img, (96, 96, 100), disc_mask(size, (KC, KC), 45 * s).point(lambda a: a * 110 // 255))
    ribs = Image.new("L", size, 0)
    draw = ImageDraw.Draw(ribs)
    half = 3.6 * s
    for k in range(6):
        a = math.radians(60 * k)
        ux, uy = math.sin(a), -math.cos(a)  # 12 o'clock first, then clockwise
        vx, vy = -uy, ux
        r0, r1 = 30 * s, 44.6 * s
        pts = [(KC + ux * r0 + vx * half, KC + uy * r0 + vy * half),
               (KC + ux * r1 + vx * half, KC + uy * r1 + vy * half),
               (KC + ux * r1 - vx * half, KC + uy * r1 - vy * half),
               (KC + ux * r0 - vx * half, KC + uy * r0 - vy * half)]
        draw.polygon(pts, fill=255)
    ribs = ImageChops.multiply(ribs, disc_mask(size, (KC, KC), 45 * s))
    paste_colour(img, (150, 150, 156), ribs)
    return finish_knob(img)


def knob_shading():
    s = KSS
    size = (KNOB_PX * KSS, KNOB_PX * KSS)
    # Light from above: about a third of black on average, less at the top.
    grad = Image.new("L", size)
    draw = ImageDraw.Draw(grad)
    for y in range(size[1]):
        t = (y - (KC - 45 * s)) / (90.0 * s)
        draw.line((0, y, size[0], y), fill=clamp8(50 + 70 * min(1.0, max(0.0, t))))
    alpha = ImageChops.multiply(grad, disc_mask(size, (KC, KC), 45 * s))
    return finish_knob(Image.merge("RGBA", [Image.new("L", size, 0)] * 3 + [alpha]))


def knob_top(face_centre, face_edge, rim, pointer):
    s = KSS
    img = knob_canvas()
    size = img.size
    # Turned with the value, so only rotation-symmetric shading may go here.
    face = radial_fill(size, (KC, KC), 35 * s,
                       lambda t: rim if t > 0.94 else mix(face_centre, face_edge, (t / 0.94) ** 2))
    img.alpha_composite(Image.merge("RGBA", list(face.split()) + [disc_mask(size, (KC, KC), 35 * s)]))
    mark = Image.new("L", size, 0)
    ImageDraw.Draw(mark).rounded_rectangle((KC - 2.6 * s, KC - 31.5 * s, KC + 2.6 * s, KC - 9 * s),
                                           radius=2.6 * s, fill=255)
    paste_colour(img, pointer, mark)
    return finish_knob(img)


# --- push button (70 x 80) -----------------------------------------------------
BSS = 4


def push_button(pressed):
    s = BSS
    size = (70 * s, 80 * s)
    img = layer(size)
    cx, cy = BUTTON_FACE_CENTRE[0] * s, BUTTON_FACE_CENTRE[1] * s
    r = BUTTON_FACE_RADIUS * s
    # Shadow below the cap: down to the bottom row when raised, five rows short when pushed in.
    bottom = (79.0 if not pressed else 74.0) * s
    shadow = Image.new("L", size, 0)
    ImageDraw.Draw(shadow).ellipse((cx - r * 0.92, cy - r * 0.2, cx + r * 0.92, bottom - 3.2 * s),
                                   fill=200 if not pressed else 150)
    shadow = shadow.filter(ImageFilter.GaussianBlur(2.2 * s))
    cut = Image.new("L", size, 0)
    ImageDraw.Draw(cut).rectangle((0, 0, size[0], bottom), fill=255)
    shadow = ImageChops.multiply(shadow, cut)
    img.alpha_composite(Image.merge("RGBA", [Image.new("L", size, 0)] * 3 + [shadow]))
    # Bezel, then the cap: lit from above when raised, darker and flatter when pushed in.
    bezel = vertical_fill(size, (120, 120, 124), (18, 18, 20)) if not pressed else \
        vertical_fill(size, (70, 70, 74), (16, 16, 18))
    img.alpha_composite(Image.merge("RGBA", list(bezel.split()) + [disc_mask(size, (cx, cy), r)]))
    face_r = r - 3.2 * s
    top, low = ((78, 78, 82), (34, 34, 37)) if not pressed else ((30, 30, 33), (40, 40, 43))
    face = vertical_fill(size, top, low)
    img.alpha_composite(Image.merge("RGBA", list(face.split()) + [disc_mask(size, (cx, cy), face_r)]))
    # A slight dish in the cap.
    dish = radial_alpha(size, (cx, cy - 1.5 * s), face_r * 0.55, face_r * 0.8).point(lambda a: 255 - a)
    dish = ImageChops.multiply(dish, disc_mask(size, (cx, cy), face_r)).point(lambda a: a * 40 // 255)
    paste_colour(img, (0, 0, 0) if pressed else (110, 110, 116), dish)
    return premultiplied_reduce(img, (70, 80))


# --- LED (40 x 40) -------------------------------------------------------------
def led_on():
    s = 8
    size = (40 * s, 40 * s)
    c = 20.0 * s
    img = layer(size)
    glow = radial_alpha(size, (c, c), 12 * s, 20 * s).point(lambda a: a * 150 // 255)
    paste_colour(img, (255, 40, 24), glow)

    def lens(t):
        if t < 0.25:
            return mix((255, 236, 220), (255, 120, 90), t / 0.25)
        return mix((255, 120, 90), (226, 22, 14), (t - 0.25) / 0.75)

    body = radial_fill(size, (c - 2 * s, c - 2.5 * s), 14 * s, lens)
    img.alpha_composite(Image.merge("RGBA", list(body.split()) + [disc_mask(size, (c, c), 13 * s)]))
    return premultiplied_reduce(img, (40, 40))


# --- panel (one 600 x 1050 picture, saved as two 300 x 1050 halves) ------------
PSS = 2
PS = 2 * PSS  # picture pixels per screen pixel while drawing


def P(v):
    return v * PS


def brushed_background(size):
    w, h = size
    base = vertical_fill(size, (54, 55, 59), (36, 37, 40))
    rng = random.Random(359)
    cols = max(2, w // 48)
    noise = Image.frombytes("L", (cols, h), bytes(clamp8(128 + rng.gauss(0, 60)) for _ in range(cols * h)))
    noise = noise.resize(size, Image.BICUBIC).filter(ImageFilter.GaussianBlur(0.6 * PSS))
    return Image.blend(base, Image.merge("RGB", [noise] * 3), 0.05)


def text(draw, xy, s, f, fill, anchor="mm", spacing=0.0):
    if spacing == 0.0:
        draw.text((P(xy[0]), P(xy[1])), s, font=f, fill=fill, anchor=anchor)
        return
    # Letter-spaced text, anchored like a single string.
    widths = [draw.textlength(ch, font=f) for ch in s]
    total = sum(widths) + P(spacing) * (len(s) - 1)
    x = P(xy[0]) - (total / 2 if anchor[0] == "m" else (total if anchor[0] == "r" else 0))
    for ch, w in zip(s, widths):
        draw.text((x, P(xy[1])), ch, font=f, fill=fill, anchor="l" + anchor[1])
        x += w + P(spacing)


def engraved_box(draw, box, radius):
    x0, y0, x1, y1 = (P(v) for v in box)
    draw.rounded_rectangle((x0, y0 + PSS, x1, y1 + PSS), radius=P(radius), outline=(70, 71, 76), width=PSS)
    draw.rounded_rectangle((x0, y0, x1, y1), radius=P(radius), outline=(22, 22, 24), width=PSS)


def screw(img, centre):
    cx, cy = P(centre[0]), P(centre[1])
    r = P(4.5)
    size = img.size
    shade = Image.new("L", size, 0)
    ImageDraw.Draw(shade).ellipse((cx - r - P(1), cy - r, cx + r + P(1), cy + r + P(2)), fill=120)
    paste_colour(img, (12, 12, 13), shade.filter(ImageFilter.GaussianBlur(P(1))))
    head = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(head)
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(150, 150, 154, 255), outline=(92, 92, 96, 255),
              width=PSS)
    d.ellipse((cx - r * 0.7, cy - r * 0.8, cx + r * 0.5, cy + r * 0.2), fill=(176, 176, 180, 255))
    img.alpha_composite(head.filter(ImageFilter.GaussianBlur(PSS * 0.5)))
    d = ImageDraw.Draw(img)
    for a in (35, 125):
        ux, uy = math.cos(math.radians(a)), math.sin(math.radians(a))
        d.line((cx - ux * r * 0.75, cy - uy * r * 0.75, cx + ux * r * 0.75, cy + uy * r * 0.75),
               fill=(58, 58, 62, 255), width=int(P(1.1)))


def well(img, centre, radius):
    """A round recess in the panel that a push button stands in."""
    cx, cy = P(centre[0]), P(centre[1])
    r = P(radius)
    size = img.size
    ring = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(ring)
    d.ellipse((cx - r - P(1.2), cy - r - P(1.2), cx + r + P(1.2), cy + r + P(1.2)), fill=(86, 87, 92, 255))
    d.ellipse((cx - r - P(1.2), cy - r - P(1.6), cx + r + P(1.2), cy + r + P(0.4)), fill=(20, 20, 22, 255))
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(14, 14, 15, 255))
    img.alpha_composite(ring.filter(ImageFilter.GaussianBlur(PSS * 0.6)))


def led_spot(img, box):
    x, y = box
    cx, cy = P(x + LED_SIZE / 2.0), P(y + LED_SIZE / 2.0)
    size = img.size
    spot = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(spot)
    d.ellipse((cx - P(7.6), cy - P(7.6), cx + P(7.6), cy + P(7.6)), fill=(16, 16, 17, 255))
    d.ellipse((cx - P(6.8), cy - P(7.2), cx + P(6.8), cy + P(6.4)), fill=(98, 99, 104, 255))
    d.ellipse((cx - P(6.2), cy - P(6.2), cx + P(6.2), cy + P(6.2)), fill=(64, 12, 10, 255))
    d.ellipse((cx - P(3.6), cy - P(4.4), cx + P(0.6), cy - P(1.2)), fill=(104, 36, 30, 255))
    img.alpha_composite(spot.filter(ImageFilter.GaussianBlur(PSS * 0.5)))


def knob_scale(draw, centre, majors, minors, value_labels, title, unit, fonts):
    cx, cy = centre
    f_num, f_title, f_unit = fonts
    for p in minors:
        a = math.radians((p - 0.5) * SWEEP_DEGREES)
        ux, uy = math.sin(a), -math.cos(a)
        draw.line((P(cx + ux * 27.5), P(cy + uy * 27.5), P(cx + ux * 30.5), P(cy + uy * 30.5)),
                  fill=PRINT_DIM, width=PSS)
    for p in majors:
        a = math.radians((p - 0.5) * SWEEP_DEGREES)
        ux, uy = math.sin(a), -math.cos(a)
        draw.line((P(cx + ux * 27.0), P(cy + uy * 27.0), P(cx + ux * 33.0), P(cy + uy * 33.0)),
                  fill=PRINT, width=int(P(1.2)))
    for p, label in value_labels:
        a = math.radians((p - 0.5) * SWEEP_DEGREES)
        ux, uy = math.sin(a), -math.cos(a)
        rr = 40.0 + 3.0 * abs(ux)
        draw.text((P(cx + ux * rr), P(cy + uy * rr)), label, font=f_num, fill=PRINT, anchor="mm")
    text(draw, (cx, cy + 34.5), title, f_title, PRINT, spacing=0.6)
    text(draw, (cx, cy + 42.5), unit, f_unit, PRINT_DIM)


def panel():
    size = (P(300), P(525))
    img = brushed_background(size).convert("RGBA")
    draw = ImageDraw.Draw(img)
    f_title = font("DejaVuSans-Bold.ttf", P(17))
    f_label = font("DejaVuSansCondensed-Bold.ttf", P(7.5))
    f_small = font("DejaVuSansCondensed-Bold.ttf", P(6.5))
    f_num = font("DejaVuSansCondensed-Bold.ttf", P(7))
    f_unit = font("DejaVuSansCondensed.ttf", P(6.5))
    f_brand = font("DejaVuSans-Bold.ttf", P(19))
    f_brand_light = font("DejaVuSans-ExtraLight.ttf", P(19))

    # Edge bevel of the faceplate.
    draw.rectangle((0, 0, size[0] - 1, size[1] - 1), outline=(96, 97, 102), width=PSS)
    draw.line((0, size[1] - PSS, size[0], size[1] - PSS), fill=(18, 18, 20), width=PSS)
    draw.line((size[0] - PSS, 0, size[0] - PSS, size[1]), fill=(22, 22, 24), width=PSS)

    # Header: product name beside a small plate that the version label sits on.
    text(draw, (146, 20.5), "DQM359", f_title, PRINT, anchor="rm")
    vx, vy, vw, vh = VERSION_LABEL
    draw.rounded_rectangle((P(vx + 2), P(vy + 3), P(vx + vw - 2), P(vy + vh - 3)), radius=P(3),
                           fill=(196, 197, 200), outline=(120, 121, 126), width=PSS)
    draw.line((P(vx + 5), P(vy + 4), P(vx + vw - 5), P(vy + 4)), fill=(226, 227, 230), width=PSS)
    text(draw, (258, 20.5), "DE-ESSER", f_label, ACCENT, spacing=0.8)

    # Gain-reduction meter: framed column with its dB legend to the right.
    engraved_box(draw, (21, 27, 73, 245), 4)
    text(draw, (47, 33.5), "GR dB", f_small, PRINT_DIM, spacing=0.4)
    for db, (x, y) in METER_LEDS:
        led_spot(img, (x, y))
        draw = ImageDraw.Draw(img)
        text(draw, (54, y + 10.5), str(db), f_num, PRINT, anchor="lm")

    # IN and MODE with their status LEDs.
    for (bx, by), label in ((IN_BUTTON, "IN"), (MODE_BUTTON, "MODE")):
        well(img, (bx + BUTTON_FACE_CENTRE[0] / 2, by + BUTTON_FACE_CENTRE[1] / 2), 15.5)
        draw = ImageDraw.Draw(img)
        text(draw, (bx + 17.5, by - 6.5), label, f_label, PRINT, spacing=0.6)
    led_spot(img, IN_LED)
    led_spot(img, HF_ONLY_LED)
    draw = ImageDraw.Draw(img)
    text(draw, (128, IN_LED[1] + 10.5), "ON", f_small, PRINT_DIM, anchor="lm")
    text(draw, (114, HF_ONLY_LED[1] + 27), "HF ONLY", f_small, PRINT_DIM, spacing=0.3)

    # LISTEN section.
    engraved_box(draw, (158, 60, 295, 234), 4)
    text(draw, (226.5, 71), "LISTEN", f_label, PRINT, spacing=1.2)
    for (label, (bx, by)), led in zip(LISTEN_BUTTONS, LISTEN_LEDS):
        well(img, (bx + BUTTON_FACE_CENTRE[0] / 2, by + BUTTON_FACE_CENTRE[1] / 2), 15.5)
        led_spot(img, led)
        draw = ImageDraw.Draw(img)
        text(draw, (229, by + 16.5), label, f_label, PRINT, anchor="rm")

    # Knob scales: the frequency legend is the kHz the parameter displays at each step.
    knob_fonts = (f_num, f_label, f_unit)
    fx, fy = FREQUENCY_KNOB
    knob_scale(draw, (fx + 50, fy + 50), [i / 4 for i in range(5)], [i / 8 for i in range(9)],
               [(0.0, ".42"), (0.25, ".92"), (0.5, "2.7"), (0.75, "4.1"), (1.0, "5.7")],
               "FREQ", "kHz", knob_fonts)
    rx, ry = RANGE_KNOB
    knob_scale(draw, (rx + 50, ry + 50), [i / 4 for i in range(5)], [i / 20 for i in range(21)],
               [(0.0, "0"), (0.25, "5"), (0.5, "10"), (0.75, "15"), (1.0, "20")],
               "RANGE", "dB", knob_fonts)

    # Maker's mark and a vent grille in the free lower right.
    mark_y = 290
    bold_w = draw.textlength("HBX", font=f_brand)
    light_w = draw.textlength("audio", font=f_brand_light)
    x0 = P(226) - (bold_w + light_w) / 2
    draw.text((x0, P(mark_y)), "HBX", font=f_brand, fill=PRINT, anchor="lm")
    draw.text((x0 + bold_w, P(mark_y)), "audio", font=f_brand_light, fill=PRINT, anchor="lm")
    draw.line((P(178), P(mark_y + 14), P(274), P(mark_y + 14)), fill=ACCENT, width=int(P(1.2)))
    text(draw, (226, mark_y + 23), "SIBILANCE CONTROL", f_small, PRINT_DIM, spacing=0.5)
    for i in range(7):
        y = 356 + i * 13
        draw.rounded_rectangle((P(184), P(y), P(268), P(y + 5)), radius=P(2.5), fill=(16, 16, 18))
        draw.line((P(186), P(y + 5.5), P(266), P(y + 5.5)), fill=(72, 73, 78), width=PSS)

    for centre in ((10, 10), (290, 10), (10, 515), (290, 515)):
        screw(img, centre)

    full = premultiplied_reduce(img, (600, 1050)).convert("RGB")
    return full.crop((0, 0, 300, 1050)), full.crop((300, 0, 600, 1050))


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(os.path.join(OUT, "knob"), exist_ok=True)
    for d in ("DQM359UI", "YellowKnob", "BlackKnob", "BlackPushButton"):
        os.makedirs(os.path.join(OUT, d), exist_ok=True)

    save(knob_base(), "knob/359knob_1.png")
    save(knob_body(), "knob/359knob_2.png")
    save(knob_shading(), "knob/359knob_shading.png")
    save(knob_top((252, 214, 70), (222, 172, 26), (160, 118, 12), (28, 26, 22)), "YellowKnob/359knob_top.png")
    save(knob_top((70, 70, 74), (46, 46, 50), (26, 26, 28), (236, 234, 226)), "BlackKnob/359knob_top.png")
    save(push_button(False), "BlackPushButton/off.png")
    save(push_button(True), "BlackPushButton/on.png")
    save(led_on(), "DQM359UI/led_on.png")
    left, right = panel()
    save(left, "DQM359UI/359.png")
    save(right, "DQM359UI/359_side.png")


if __name__ == "__main__":
    main()
