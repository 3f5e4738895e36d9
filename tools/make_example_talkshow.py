#!/usr/bin/env python3
"""Writes the second example virtual set, a talk show, into examples/talkshow/.

    python3 tools/make_example_talkshow.py [--out DIR] [--check]

Output: talkshow.gltf (glTF 2.0, right-handed, Y up, metres), its buffer
talkshow.bin, the test card testcard.png that the screens show,
project.json, a project of kinoset-host that opens the set, and the skins'
icons talkshow.gltf.data/Skins/Day.bmp and Night.bmp.
--check builds the set in memory, validates it and compares it with the
files in DIR instead of writing them (exit status 1 on any difference).

Where the example studio (tools/make_example_studio.py, whose geometry
helpers and glTF writer this script uses) shows the basic names, this set
uses every name rule the studio knows:
  Camera          camera with the tracks 'Wide_to_Host' and 'Host_to_Guest':
                  states named by words (Wide, Host, Guest) in one group
  Door            door in the back wall, track 'Closed_to_Open': one toggle
  $loop fan       ceiling fan; the node's name makes its track 'spin' loop
  !palm1 !palm2   flat billboards that turn to face the camera
  sofa@1 sofa@2   two variants of the guest sofa at the same place
  Skin            the window backdrop, track 'Day_to_Night': day or night;
                  kinoset-host makes the group of a node named Skin the
                  studio's skin group
  Screen_Main     wall screen (node name "screen"), material ScreenMain
  monitor_desk    desk monitor (node name "monitor"), material MonitorDesk
  actor_guest     a stand-in for a keyed guest, material "!@<Actor": an
                  overlay surface hidden until its input has a picture
  item_card       a card on the desk; an item, and a media surface because
                  its material "@Card" is marked too (for an input with a mask)
  DeskFront       the desk's front panel: its material "item_deskfront" makes
                  it a media surface although the node does not move
  GlassWall       glass partition with the overlay material "!Glass"
  @ALL            the decoration (lamps) as one group

Only the standard library is used; the output is the same on every run.
"""

import argparse
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_example_studio as base  # noqa: E402

from make_example_studio import Mesh, add, look_rotation, quat_axis_angle, smoothstep  # noqa: E402

TESTCARD = base.TESTCARD

MATERIALS = {
    "Floor": ([0.22, 0.16, 0.14, 1], {}),
    "Rug": ([0.55, 0.18, 0.20, 1], {}),
    "Wall": ([0.80, 0.74, 0.62, 1], {}),
    "WallDark": ([0.28, 0.22, 0.30, 1], {}),
    "Ceiling": ([0.14, 0.13, 0.13, 1], {}),
    "Frame": ([0.18, 0.18, 0.20, 1], {}),
    "Door": ([0.32, 0.45, 0.42, 1], {}),
    "Handle": ([0.85, 0.80, 0.60, 1], {}),
    "Hall": ([0.95, 0.90, 0.75, 1], {}),
    "SkyDay": ([0.55, 0.78, 0.98, 1], {"emissiveFactor": [0.5, 0.7, 0.9]}),
    "SkyNight": ([0.05, 0.06, 0.20, 1], {}),
    "Moon": ([0.98, 0.96, 0.80, 1], {"emissiveFactor": [0.9, 0.9, 0.7]}),
    "ScreenMain": ([1, 1, 1, 1], {TESTCARD: True}),
    "Bezel": ([0.05, 0.05, 0.06, 1], {}),
    # Not quite ScreenMain's white, so that importers that merge equal
    # materials keep the surfaces apart.
    "MonitorDesk": ([0.98, 0.98, 1, 1], {TESTCARD: True}),
    "!@<Actor": ([0.97, 1, 0.98, 1], {TESTCARD: True, "alphaMode": "BLEND", "doubleSided": True}),
    "@Card": ([1, 0.98, 0.97, 1], {TESTCARD: True, "alphaMode": "MASK"}),
    "item_deskfront": ([0.99, 0.97, 1, 1], {TESTCARD: True}),
    "DeskTop": ([0.90, 0.88, 0.84, 1], {}),
    "Chair": ([0.12, 0.12, 0.14, 1], {}),
    "Sofa1": ([0.20, 0.42, 0.68, 1], {}),
    "Sofa2": ([0.86, 0.56, 0.14, 1], {}),
    "FanBody": ([0.30, 0.26, 0.22, 1], {}),
    "FanBlade": ([0.60, 0.45, 0.30, 1], {}),
    "Palm": ([0.18, 0.52, 0.26, 1], {"alphaMode": "MASK", "doubleSided": True}),
    "Trunk": ([0.40, 0.28, 0.16, 1], {"doubleSided": True}),
    "!Glass": ([0.75, 0.90, 1.00, 0.28], {"alphaMode": "BLEND", "doubleSided": True}),
    "LampShade": ([1.00, 0.92, 0.70, 1], {"emissiveFactor": [0.8, 0.7, 0.5]}),
    "LampFoot": ([0.25, 0.25, 0.27, 1], {}),
}

# Room: x -6..6, z -5..5 (back wall at z -5), y 0..4.
HEIGHT = 4.0
BACK = -5.0

VIEWPOINTS = {
    # name: (eye, target)
    "Wide": ([0.0, 2.2, 6.0], [0.0, 1.2, -3.0]),
    "Host": ([-2.8, 1.5, 1.6], [-0.6, 1.2, -1.8]),
    "Guest": ([2.2, 1.4, 1.4], [2.0, 1.0, -2.2]),
}
CAMERA_TRACKS = [("Wide_to_Host", "Wide", "Host", 2.0), ("Host_to_Guest", "Host", "Guest", 1.6)]
DOOR_DURATION = 1.2
FAN_PERIOD = 1.5
SKIN_DURATION = 1.0
# The night backdrop slides down over the day sky by this much.
NIGHT_DROP = 2.2


def build_set():
    nodes = []
    meshes = []

    def node(name, translation=(0, 0, 0), rotation=None, mesh=None, children=(), camera=None):
        nodes.append({"name": name, "translation": list(translation), "rotation": rotation,
                      "mesh": mesh, "children": list(children), "camera": camera})
        return len(nodes) - 1

    def mesh(m):
        meshes.append(m)
        return len(meshes) - 1

    eye, target = VIEWPOINTS["Wide"]
    camera = node("Camera", eye, look_rotation(eye, target), camera=0)

    m = Mesh("Floor")
    m.box("Floor", [0, -0.05, 0], [12.4, 0.1, 10.4])
    m.box("Rug", [0.6, 0.005, -1.2], [6.0, 0.01, 3.2])
    floor = node("Floor", mesh=mesh(m))

    # Walls: the back wall has a window (x -4.6..-1.6, y 1..3) and a door
    # opening (x 3.6..4.6, y 0..2.2).
    m = Mesh("Walls")
    t = 0.2
    zc = BACK - t / 2
    m.box("Wall", [-5.3, HEIGHT / 2, zc], [1.4, HEIGHT, t])          # x -6..-4.6
    m.box("Wall", [-3.1, 0.5, zc], [3.0, 1.0, t])                    # under the window
    m.box("Wall", [-3.1, 3.5, zc], [3.0, 1.0, t])                    # above it
    m.box("WallDark", [1.0, HEIGHT / 2, zc], [5.2, HEIGHT, t])      # x -1.6..3.6
    m.box("Wall", [4.1, 3.1, zc], [1.0, 1.8, t])                     # above the door
    m.box("Wall", [5.3, HEIGHT / 2, zc], [1.4, HEIGHT, t])           # x 4.6..6
    m.box("Wall", [-6.1, HEIGHT / 2, 0], [0.2, HEIGHT, 10.4])
    m.box("Wall", [6.1, HEIGHT / 2, 0], [0.2, HEIGHT, 10.4])
    m.box("Ceiling", [0, HEIGHT + 0.05, 0], [12.4, 0.1, 10.4])
    walls = node("Walls", mesh=mesh(m))

    # Skin: day sky behind the window, and a night sky with a moon above it
    # that the track slides down in front of the day sky.
    m = Mesh("SkyDay")
    m.plate("SkyDay", [0, 0, 0], [3.4, 2.4], "+z")
    sky_day = node("Sky_Day", [-3.1, 2.0, BACK - 0.6], mesh=mesh(m))
    m = Mesh("SkyNight")
    m.plate("SkyNight", [0, 0, 0], [3.4, 2.4], "+z")
    m.triangle_fan("Moon", [0.8, 0.5, 0.01],
                   [[0.8 + 0.25 * math.cos(a), 0.5 + 0.25 * math.sin(a), 0.01]
                    for a in (2 * math.pi * i / 16 for i in range(16))], [0, 0, 1])
    sky_night = node("Sky_Night", [-3.1, 2.0 + NIGHT_DROP, BACK - 0.5], mesh=mesh(m))
    skin = node("Skin", children=[sky_day, sky_night])

    # Door on its hinge at x 3.6; the leaf extends along +x.
    m = Mesh("DoorFrame")
    m.box("Frame", [3.55, 1.1, BACK + 0.03], [0.1, 2.2, 0.06])
    m.box("Frame", [4.65, 1.1, BACK + 0.03], [0.1, 2.2, 0.06])
    m.box("Frame", [4.1, 2.25, BACK + 0.03], [1.2, 0.1, 0.06])
    door_frame = node("DoorFrame", mesh=mesh(m))
    m = Mesh("Door")
    m.box("Door", [0.5, 1.08, -0.1], [0.98, 2.16, 0.06])
    m.box("Handle", [0.85, 1.0, -0.05], [0.12, 0.04, 0.04])
    door = node("Door", [3.6, 0, BACK], quat_axis_angle([0, 1, 0], 0), mesh=mesh(m))
    m = Mesh("Hall")
    m.box("Hall", [4.1, 1.3, BACK - 1.2], [1.6, 2.6, 0.1])
    m.box("Hall", [3.3, 1.3, BACK - 0.7], [0.1, 2.6, 1.0])
    m.box("Hall", [4.9, 1.3, BACK - 0.7], [0.1, 2.6, 1.0])
    hall = node("Hall", mesh=mesh(m))

    # Wall screen, 16:9.
    m = Mesh("Bezel_Main")
    m.box("Bezel", [0, 0, 0.04], [3.4, 1.98, 0.08])
    bezel = node("Bezel_Main", [1.0, 2.3, BACK], mesh=mesh(m))
    m = Mesh("Screen_Main")
    m.plate("ScreenMain", [0, 0, 0], [3.2, 1.8], "+z")
    screen = node("Screen_Main", [1.0, 2.3, BACK + 0.081], mesh=mesh(m))

    # The desk: top, a front panel that is a media surface, a monitor and a
    # card on it.
    m = Mesh("Desk")
    m.box("DeskTop", [0, 0.78, 0], [2.6, 0.06, 0.9])
    m.box("Frame", [-1.2, 0.38, 0], [0.08, 0.76, 0.8])
    m.box("Frame", [1.2, 0.38, 0], [0.08, 0.76, 0.8])
    desk = node("Desk", [-0.6, 0, -1.8], mesh=mesh(m))
    m = Mesh("DeskFront")
    m.plate("item_deskfront", [0, 0, 0], [2.4, 0.62], "+z")
    desk_front = node("DeskFront", [-0.6, 0.42, -1.34], mesh=mesh(m))
    m = Mesh("monitor_desk")
    m.plate("MonitorDesk", [0, 0, 0], [0.64, 0.36], "+z")
    m.box("Bezel", [0, 0, -0.025], [0.68, 0.40, 0.04])
    m.box("Bezel", [0, -0.26, -0.04], [0.05, 0.16, 0.05])
    monitor = node("monitor_desk", [-1.3, 1.09, -2.0], quat_axis_angle([0, 1, 0], 20), mesh=mesh(m))
    m = Mesh("item_card")
    m.plate("@Card", [0, 0, 0], [0.36, 0.2], "+z")
    card = node("item_card", [0.1, 0.92, -1.55], quat_axis_angle([1, 0, 0], -15), mesh=mesh(m))

    m = Mesh("HostChair")
    m.box("Chair", [0, 0.45, 0], [0.6, 0.1, 0.6])
    m.box("Chair", [0, 0.85, -0.28], [0.6, 0.7, 0.08])
    m.cylinder("Chair", [0, 0.2, 0], 0.05, 0.4, "y", segments=8)
    host_chair = node("HostChair", [-0.9, 0, -2.6], mesh=mesh(m))

    # Two variants of the guest sofa at the same place.
    m = Mesh("sofa@1")
    m.box("Sofa1", [0, 0.22, 0], [2.0, 0.44, 0.9])
    m.box("Sofa1", [0, 0.65, -0.38], [2.0, 0.6, 0.16])
    m.box("Sofa1", [-0.92, 0.5, 0], [0.16, 0.3, 0.9])
    m.box("Sofa1", [0.92, 0.5, 0], [0.16, 0.3, 0.9])
    sofa1 = node("sofa@1", [2.2, 0, -2.4], quat_axis_angle([0, 1, 0], -25), mesh=mesh(m))
    m = Mesh("sofa@2")
    m.cylinder("Sofa2", [-0.5, 0.22, 0], 0.42, 0.44, "y", segments=20)
    m.cylinder("Sofa2", [0.5, 0.22, 0], 0.42, 0.44, "y", segments=20)
    sofa2 = node("sofa@2", [2.2, 0, -2.4], quat_axis_angle([0, 1, 0], -25), mesh=mesh(m))

    # A stand-in for the keyed guest: a plate in front of the sofa that
    # shows the guest's input once it has a picture.
    m = Mesh("actor_guest")
    m.plate("!@<Actor", [0, 0, 0], [0.7, 1.4], "+z")
    actor = node("actor_guest", [2.0, 0.9, -2.0], quat_axis_angle([0, 1, 0], -25), mesh=mesh(m))

    # Ceiling fan: the body stays, the rotor loops.
    m = Mesh("FanBody")
    m.cylinder("FanBody", [0, -0.25, 0], 0.03, 0.5, "y", segments=8)
    m.cylinder("FanBody", [0, -0.55, 0], 0.14, 0.12, "y", segments=16)
    rotor = Mesh("FanRotor")
    rotor.box("FanBlade", [0, 0, 0], [1.6, 0.02, 0.16])
    rotor.box("FanBlade", [0, 0, 0], [0.16, 0.02, 1.6])
    fan = node("$loop fan", [0, -0.6, 0], quat_axis_angle([0, 1, 0], 0), mesh=mesh(rotor))
    fan_mount = node("FanMount", [0.4, HEIGHT, -0.5], mesh=mesh(m), children=[fan])

    # Billboards: flat palms, authored facing +z, turned to the camera.
    palms = []
    for name, position in (("!palm1", [-4.8, 0, -3.8]), ("!palm2", [5.0, 0, -2.0])):
        m = Mesh(name)
        m.plate("Trunk", [0, 0.6, 0], [0.16, 1.2], "+z")
        m.triangle_fan("Palm", [0, 1.55, 0.01],
                       [[0.75 * math.cos(a) * (0.55 + 0.45 * (i % 2)),
                         1.55 + 0.45 * math.sin(a) * (0.55 + 0.45 * (i % 2)), 0.01]
                        for i, a in enumerate(2 * math.pi * k / 12 for k in range(12))], [0, 0, 1])
        palms.append(node(name, position, quat_axis_angle([0, 1, 0], 0), mesh=mesh(m)))

    m = Mesh("GlassWall")
    m.box("!Glass", [0, 1.2, 0], [2.0, 2.4, 0.04])
    m.box("Frame", [0, 0.03, 0], [2.04, 0.06, 0.08])
    glass = node("GlassWall", [-4.6, 0, 0.2], quat_axis_angle([0, 1, 0], 60), mesh=mesh(m))

    lamps = []
    for name, position in (("Lamp_L", [-2.6, 0, -3.6]), ("Lamp_R", [5.2, 0, -4.2])):
        m = Mesh(name)
        m.cylinder("LampFoot", [0, 0.7, 0], 0.03, 1.4, "y", segments=8)
        m.cylinder("LampShade", [0, 1.55, 0], 0.22, 0.3, "y", segments=16)
        lamps.append(node(name, position, mesh=mesh(m)))
    all_group = node("@ALL", children=lamps)

    roots = [camera, floor, walls, skin, door_frame, door, hall, bezel, screen, desk, desk_front,
             monitor, card, host_chair, sofa1, sofa2, actor, fan_mount] + palms + [glass, all_group]

    animations = []
    for track, start, end, duration in CAMERA_TRACKS:
        animations.append(camera_animation(track, camera, start, end, duration))
    animations.append(door_animation(door))
    animations.append(skin_animation(sky_day, sky_night, nodes))
    animations.append(fan_animation(fan))
    return nodes, roots, meshes, animations


def camera_animation(name, camera, start, end, duration, samples=9):
    return base.camera_animation(name, camera, start, end, duration, samples, viewpoints=VIEWPOINTS, rise=0.2)


def door_animation(door, samples=5):
    # Closed at the start, open (swung into the room) at the end.
    times, rotations = [], []
    for i in range(samples):
        u = smoothstep(i / (samples - 1))
        times.append(DOOR_DURATION * i / (samples - 1))
        rotations.append(quat_axis_angle([0, 1, 0], -75.0 * u))
    return {"name": "Closed_to_Open", "channels": [(door, "rotation", times, base.continuous(rotations))]}


def skin_animation(sky_day, sky_night, nodes):
    # Day at the start; at the end the night sky hangs in front of the day
    # sky, which sinks out of sight below the window.
    day = nodes[sky_day]["translation"]
    night = nodes[sky_night]["translation"]
    times = [0.0, SKIN_DURATION]
    return {"name": "Day_to_Night", "channels": [
        (sky_night, "translation", times, [night, add(night, [0, -NIGHT_DROP, 0])]),
        (sky_day, "translation", times, [day, add(day, [0, -NIGHT_DROP, 0])]),
    ]}


def fan_animation(fan):
    times = [FAN_PERIOD * i / 4 for i in range(5)]
    rotations = [quat_axis_angle([0, 1, 0], -90 * i) for i in range(5)]
    return {"name": "spin", "channels": [(fan, "rotation", times, base.continuous(rotations))]}


# The name checks of the example studio's validator that do not apply here.
STUDIO_ONLY = ("node Camera missing", "node Screen_Left missing", "node monitor1 missing",
               "node desk@1 missing", "node desk@2 missing", "node !logo missing")


def validate(gltf, binary):
    errors = [e for e in base.validate(gltf, binary)
              if e not in STUDIO_ONLY and not e.startswith("unexpected animations")]
    names = {node["name"] for node in gltf["nodes"]}
    for required in ("Camera", "Door", "$loop fan", "!palm1", "!palm2", "sofa@1", "sofa@2", "Skin",
                     "Screen_Main", "monitor_desk", "actor_guest", "item_card", "DeskFront",
                     "GlassWall", "@ALL"):
        if required not in names:
            errors.append("node %s missing" % required)
    tracks = [a["name"] for a in gltf["animations"]]
    if tracks != ["Wide_to_Host", "Host_to_Guest", "Closed_to_Open", "Day_to_Night", "spin"]:
        errors.append("unexpected animations %s" % tracks)
    return errors


def skin_bmp(sky, disc, width=64, height=36):
    """A small 24-bit Windows bitmap: a sky with a sun or moon, the skin's
    icon in the property panel."""
    row_size = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height - 1, -1, -1):          # bottom row first
        row = bytearray()
        for x in range(width):
            inside = (x - 46) ** 2 + (y - 11) ** 2 <= 49
            r, g, b = disc if inside else sky
            row.extend((b, g, r))
        row.extend(b"\0" * (row_size - len(row)))
        pixels.extend(row)
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


SKINS = {"Day": ((140, 200, 250), (255, 220, 80)), "Night": ((13, 15, 51), (250, 245, 205))}


PROJECT = {
    "scene": "talkshow.gltf",
    "settings": {
        "state": "Wide",
        "animationTime": 1500,
        # The moving test pattern on the wall screen and the desk monitor;
        # the guest's camera head reports over FreeD on port 40000 (run
        # tools/freed-sender to have one), and the set's camera follows it.
        "inputs": {
            "Screen_Main": {"source": "pattern"},
            "monitor_desk": {"source": "pattern"},
            "actor_guest": {"tracker": {"enabled": True, "port": 40000, "delay": 60, "parallax": 0,
                                        "offset": {"x": 0, "y": 0}, "calibration": ""}},
        },
    },
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "examples", "talkshow"))
    parser.add_argument("--check", action="store_true",
                        help="validate and compare with the files in --out instead of writing")
    args = parser.parse_args()

    nodes, roots, meshes, animations = build_set()
    # The writer takes its materials from the module it lives in.
    base.MATERIALS = MATERIALS
    gltf, binary = base.to_gltf(nodes, roots, meshes, animations, "talkshow.bin", "testcard.png")
    gltf["asset"]["generator"] = "Kinoset tools/make_example_talkshow.py"
    gltf["scenes"][0]["name"] = "Talkshow"
    errors = validate(gltf, binary)
    for error in errors:
        print("invalid: " + error, file=sys.stderr)
    if errors:
        return 1

    outputs = {
        "talkshow.gltf": (json.dumps(gltf, indent=1) + "\n").encode("utf-8"),
        "talkshow.bin": binary,
        "testcard.png": base.testcard_png(),
        "project.json": (json.dumps(PROJECT, indent=4) + "\n").encode("utf-8"),
    }
    for skin, (sky, disc) in SKINS.items():
        outputs["talkshow.gltf.data/Skins/%s.bmp" % skin] = skin_bmp(sky, disc)

    if args.check:
        different = []
        for name, data in outputs.items():
            path = os.path.join(args.out, name)
            try:
                with open(path, "rb") as f:
                    old = f.read()
            except OSError:
                different.append(name + " (missing)")
                continue
            if name == "project.json":
                # A saved project may add members; the scene must stay.
                try:
                    same = json.loads(old.decode("utf-8")).get("scene") == PROJECT["scene"]
                except ValueError:
                    same = False
            elif name.endswith(".png"):
                same = base.png_pixels(old) == base.png_pixels(data)
            else:
                same = old == data
            if not same:
                different.append(name)
        if different:
            print("out of date: " + ", ".join(different), file=sys.stderr)
            return 1
        print("examples/talkshow is valid and up to date")
        return 0

    for name, data in outputs.items():
        os.makedirs(os.path.dirname(os.path.join(args.out, name)), exist_ok=True)
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    total = sum(len(d) for d in outputs.values())
    print("wrote %s: %d nodes, %d meshes, %d animations, %d bytes"
          % (os.path.normpath(args.out), len(gltf["nodes"]), len(gltf["meshes"]),
             len(gltf["animations"]), total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
