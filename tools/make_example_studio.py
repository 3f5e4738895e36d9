#!/usr/bin/env python3
"""Writes the example virtual set into examples/studio/.

    python3 tools/make_example_studio.py [--out DIR] [--check]

Output: studio.gltf (glTF 2.0, right-handed, Y up, metres), its buffer
studio.bin and the test card picture testcard.png that the screens show.
--check builds the set in memory, validates it and compares it with the
files in DIR instead of writing them (exit status 1 on any difference).

The set is built for the studio's name rules:
  Camera         camera (yfov 0.7 rad, 16:9) with the tracks '1_to_2' and
                 '2_to_3' between three viewpoints: states 1, 2, 3
  Door           hinged door, track 'Open_to_Shut': states Open and Shut
  $loop fan      wall fan rotor, track '$loop spin', plays in a loop
  !logo          emblem above the desk that turns to face the camera
  Screen_Left    wall screen, material ScreenLeft (test card, UVs)
  monitor1       monitor on a stand, material Monitor1 (test card, UVs)
  desk@1 desk@2  two variants of the anchor desk at the same place
  @ALL           group of decoration (plants)
  GlassPanel     glass partition with the overlay material "!Glass"

Only the standard library is used; the output is the same on every run.
"""

import argparse
import base64
import json
import math
import os
import struct
import sys
import zlib

# --------------------------------------------------------------------------
# Small vector helpers

def add(a, b):
    return [a[i] + b[i] for i in range(3)]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def mul(a, s):
    return [a[i] * s for i in range(3)]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def normalize(a):
    length = math.sqrt(dot(a, a))
    return [a[i] / length for i in range(3)]


def lerp(a, b, t):
    return [a[i] + (b[i] - a[i]) * t for i in range(3)]


def smoothstep(t):
    return t * t * (3 - 2 * t)


def quat_axis_angle(axis, degrees):
    """Quaternion [x, y, z, w] for a turn about axis by degrees."""
    axis = normalize(axis)
    half = math.radians(degrees) / 2
    s = math.sin(half)
    return [axis[0] * s, axis[1] * s, axis[2] * s, math.cos(half)]


def quat_from_matrix(x_axis, y_axis, z_axis):
    """Quaternion [x, y, z, w] of the rotation whose matrix has these columns."""
    m00, m10, m20 = x_axis
    m01, m11, m21 = y_axis
    m02, m12, m22 = z_axis
    trace = m00 + m11 + m22
    if trace > 0:
        s = math.sqrt(trace + 1.0) * 2
        q = [(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s]
    elif m00 > m11 and m00 > m22:
        s = math.sqrt(1.0 + m00 - m11 - m22) * 2
        q = [0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s]
    elif m11 > m22:
        s = math.sqrt(1.0 + m11 - m00 - m22) * 2
        q = [(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s]
    else:
        s = math.sqrt(1.0 + m22 - m00 - m11) * 2
        q = [(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s]
    length = math.sqrt(sum(c * c for c in q))
    return [c / length for c in q]


def look_rotation(eye, target):
    """Rotation that turns a glTF camera (looking along -Z, Y up) at eye
    towards target."""
    forward = normalize(sub(target, eye))
    z_axis = mul(forward, -1)
    x_axis = normalize(cross([0, 1, 0], z_axis))
    y_axis = cross(z_axis, x_axis)
    return quat_from_matrix(x_axis, y_axis, z_axis)


def tidy(values, digits=6):
    """Rounds for a readable file; -0.0 becomes 0.0."""
    return [round(v, digits) + 0.0 for v in values]


# --------------------------------------------------------------------------
# Geometry: a mesh is one primitive per material; faces are flat-shaded
# unless a shape gives per-vertex normals.

class Mesh:
    def __init__(self, name):
        self.name = name
        self.parts = {}   # material name -> [positions, normals, uvs, indices]
        self.order = []

    def _part(self, material):
        if material not in self.parts:
            self.parts[material] = [[], [], [], []]
            self.order.append(material)
        return self.parts[material]

    def quad(self, material, origin, u, v, normals=None, uv=((0, 1), (1, 1), (1, 0), (0, 0))):
        """Corners origin, +u, +u+v, +v, counter-clockwise seen from the side
        that u x v points to. uv: texture coordinates of the four corners
        (glTF's v runs downwards, so the default puts the picture upright)."""
        positions, norms, uvs, indices = self._part(material)
        base = len(positions)
        corners = [origin, add(origin, u), add(add(origin, u), v), add(origin, v)]
        flat = normalize(cross(u, v))
        for i, corner in enumerate(corners):
            positions.append(corner)
            norms.append(normals[i] if normals else flat)
            uvs.append(list(uv[i]))
        indices.extend([base, base + 1, base + 2, base, base + 2, base + 3])

    def triangle_fan(self, material, center, ring, normal):
        """A flat polygon: ring counter-clockwise seen from normal's side."""
        positions, norms, uvs, indices = self._part(material)
        base = len(positions)
        positions.append(center)
        norms.append(normal)
        uvs.append([0.5, 0.5])
        extent = max(math.sqrt(dot(sub(p, center), sub(p, center))) for p in ring) or 1
        for p in ring:
            positions.append(p)
            norms.append(normal)
            d = sub(p, center)
            uvs.append([0.5 + d[0] / (2 * extent), 0.5 - d[1] / (2 * extent)])
        n = len(ring)
        for i in range(n):
            indices.extend([base, base + 1 + i, base + 1 + (i + 1) % n])

    def box(self, material, center, size, sides=None):
        """Axis-aligned box; sides optionally maps face names ('+x', '-z',
        ...) to other materials."""
        sides = sides or {}
        x, y, z = (s / 2 for s in size)
        c = center
        faces = {
            "+z": ([-x, -y, z], [2 * x, 0, 0], [0, 2 * y, 0]),
            "-z": ([x, -y, -z], [-2 * x, 0, 0], [0, 2 * y, 0]),
            "+x": ([x, -y, z], [0, 0, -2 * z], [0, 2 * y, 0]),
            "-x": ([-x, -y, -z], [0, 0, 2 * z], [0, 2 * y, 0]),
            "+y": ([-x, y, z], [2 * x, 0, 0], [0, 0, -2 * z]),
            "-y": ([-x, -y, -z], [2 * x, 0, 0], [0, 0, 2 * z]),
        }
        for face in ("+z", "-z", "+x", "-x", "+y", "-y"):
            origin, u, v = faces[face]
            self.quad(sides.get(face, material), add(c, origin), u, v)

    def cylinder(self, material, center, radius, length, axis, segments=24, cap_material=None):
        """Cylinder along axis ('x', 'y' or 'z') with smooth sides and flat caps."""
        a = {"x": [1, 0, 0], "y": [0, 1, 0], "z": [0, 0, 1]}[axis]
        e1 = {"x": [0, 1, 0], "y": [0, 0, 1], "z": [1, 0, 0]}[axis]
        e2 = cross(a, e1)
        cap_material = cap_material or material
        half = mul(a, length / 2)
        ring = []
        for i in range(segments):
            angle = 2 * math.pi * i / segments
            ring.append(add(mul(e1, math.cos(angle)), mul(e2, math.sin(angle))))
        for i in range(segments):
            r0, r1 = ring[i], ring[(i + 1) % segments]
            p0 = add(add(center, mul(r0, radius)), mul(half, -1))
            p1 = add(add(center, mul(r1, radius)), mul(half, -1))
            self.quad(material, p0, sub(p1, p0), mul(a, length), normals=[r0, r1, r1, r0],
                      uv=((i / segments, 1), ((i + 1) / segments, 1),
                          ((i + 1) / segments, 0), (i / segments, 0)))
        top = add(center, half)
        bottom = sub(center, half)
        self.triangle_fan(cap_material, top, [add(top, mul(r, radius)) for r in ring], a)
        self.triangle_fan(cap_material, bottom,
                          [add(bottom, mul(r, radius)) for r in reversed(ring)], mul(a, -1))

    def plate(self, material, center, size, facing, uv_flip=False):
        """A single quad of size (width, height) facing +z or -z in the xy plane."""
        w, h = size[0] / 2, size[1] / 2
        if facing == "+z":
            self.quad(material, add(center, [-w, -h, 0]), [2 * w, 0, 0], [0, 2 * h, 0])
        else:
            self.quad(material, add(center, [w, -h, 0]), [-2 * w, 0, 0], [0, 2 * h, 0])


# --------------------------------------------------------------------------
# Materials: name -> (base colour RGBA, extra glTF members)

TESTCARD = "testcard"

MATERIALS = {
    "Floor": ([0.16, 0.18, 0.24, 1], {}),
    "FloorLine": ([0.85, 0.55, 0.10, 1], {}),
    "Podium": ([0.30, 0.33, 0.40, 1], {}),
    "Wall": ([0.42, 0.46, 0.56, 1], {}),
    "WallAccent": ([0.10, 0.32, 0.62, 1], {}),
    "Ceiling": ([0.12, 0.12, 0.14, 1], {}),
    "LightStrip": ([1.00, 0.95, 0.80, 1], {"emissiveFactor": [1.0, 0.95, 0.8]}),
    "Frame": ([0.20, 0.20, 0.22, 1], {}),
    "Door": ([0.55, 0.36, 0.20, 1], {}),
    "Handle": ([0.80, 0.80, 0.82, 1], {}),
    "Corridor": ([0.95, 0.85, 0.60, 1], {}),
    "ScreenLeft": ([1, 1, 1, 1], {TESTCARD: True}),
    "ScreenFrame": ([0.05, 0.05, 0.06, 1], {}),
    # Not quite ScreenLeft's white, so that importers that merge equal
    # materials keep the two surfaces apart.
    "Monitor1": ([0.97, 0.98, 1, 1], {TESTCARD: True}),
    "Bezel": ([0.08, 0.08, 0.09, 1], {}),
    "Stand": ([0.35, 0.35, 0.38, 1], {}),
    "DeskTop": ([0.72, 0.56, 0.38, 1], {}),
    "DeskFront": ([0.12, 0.36, 0.70, 1], {}),
    "DeskTop2": ([0.92, 0.92, 0.90, 1], {}),
    "DeskFront2": ([0.70, 0.14, 0.16, 1], {}),
    "FanHousing": ([0.25, 0.27, 0.30, 1], {}),
    "FanBlade": ([0.85, 0.86, 0.88, 1], {}),
    "LogoFace": ([0.95, 0.50, 0.08, 1], {"doubleSided": True}),
    "LogoMark": ([1, 1, 1, 1], {"doubleSided": True}),
    "LogoRim": ([0.15, 0.15, 0.18, 1], {}),
    "!Glass": ([0.70, 0.85, 1.00, 0.30], {"alphaMode": "BLEND", "doubleSided": True}),
    "Pot": ([0.62, 0.30, 0.18, 1], {}),
    "Leaves": ([0.16, 0.50, 0.22, 1], {}),
}

# --------------------------------------------------------------------------
# The set. Room: x -8..8, z -6..7 (back wall at z -6), y 0..4.5.

ROOM_HEIGHT = 4.5
BACK = -6.0

VIEWPOINTS = {
    # name: (eye, target)
    "1": ([0.0, 1.9, 7.5], [0.0, 1.3, -3.0]),
    "2": ([-3.2, 1.6, 2.8], [0.3, 1.2, -2.2]),
    "3": ([2.4, 1.55, 1.6], [-1.2, 1.35, -3.0]),
}

CAMERA_TRACKS = [("1_to_2", "1", "2", 2.0), ("2_to_3", "2", "3", 2.0)]
DOOR_OPEN_DEGREES = -80.0   # about +Y at the hinge: the door swings into the room
DOOR_DURATION = 1.5
FAN_PERIOD = 2.0


def build_set():
    """Returns (nodes, roots, meshes, animations) in a neutral form."""
    nodes = []     # dicts: name, translation, rotation, mesh, camera, children
    meshes = []

    def node(name, translation=(0, 0, 0), rotation=None, mesh=None, children=(), camera=None):
        entry = {"name": name, "translation": list(translation), "rotation": rotation,
                 "mesh": mesh, "children": list(children), "camera": camera}
        nodes.append(entry)
        return len(nodes) - 1

    def mesh(m):
        meshes.append(m)
        return len(meshes) - 1

    # Camera, placed at viewpoint 1.
    eye, target = VIEWPOINTS["1"]
    camera = node("Camera", eye, look_rotation(eye, target), camera=0)

    # Floor with an accent line, and a podium under the desk.
    m = Mesh("Floor")
    m.box("Floor", [0, -0.05, 0.0], [16.4, 0.1, 14.4])
    m.box("FloorLine", [0, 0.003, 1.2], [12.0, 0.006, 0.08])
    floor = node("Floor", mesh=mesh(m))
    m = Mesh("Podium")
    m.cylinder("Podium", [0, 0.075, 0], 2.6, 0.15, "y", segments=48)
    podium = node("Podium", [0, 0, -2.2], mesh=mesh(m))

    # Walls: the back wall has an opening for the door at x 4.4..5.6.
    m = Mesh("Walls")
    t = 0.2
    zc = BACK - t / 2
    m.box("Wall", [-1.8, ROOM_HEIGHT / 2, zc], [12.4, ROOM_HEIGHT, t])        # x -8..4.4
    m.box("Wall", [6.8, ROOM_HEIGHT / 2, zc], [2.4, ROOM_HEIGHT, t])          # x 5.6..8
    m.box("Wall", [5.0, (2.3 + ROOM_HEIGHT) / 2, zc], [1.2, ROOM_HEIGHT - 2.3, t])
    m.box("Wall", [-8.1, ROOM_HEIGHT / 2, 0.4], [0.2, ROOM_HEIGHT, 13.0])      # left, z -6.2..7
    m.box("Wall", [8.1, ROOM_HEIGHT / 2, 0.4], [0.2, ROOM_HEIGHT, 13.0])       # right
    m.box("WallAccent", [-1.85, 0.25, BACK + 0.02], [12.3, 0.5, 0.04])         # skirting band
    m.box("WallAccent", [6.85, 0.25, BACK + 0.02], [2.3, 0.5, 0.04])
    m.box("WallAccent", [-7.98, 0.25, 0.4], [0.04, 0.5, 12.6])
    m.box("WallAccent", [7.98, 0.25, 0.4], [0.04, 0.5, 12.6])
    m.box("WallAccent", [-0.3, 2.3, BACK + 0.03], [0.5, 4.6, 0.06])            # pillars
    m.box("WallAccent", [2.9, 2.3, BACK + 0.03], [0.5, 4.6, 0.06])
    m.box("Ceiling", [0, ROOM_HEIGHT + 0.05, 0.4], [16.4, 0.1, 13.2])
    walls = node("Walls", mesh=mesh(m))

    m = Mesh("LightBars")
    for x in (-5.0, 0.0, 5.0):
        m.box("LightStrip", [x, ROOM_HEIGHT - 0.15, -3.0], [2.4, 0.06, 0.12])
        m.box("LightStrip", [x, ROOM_HEIGHT - 0.15, 1.5], [2.4, 0.06, 0.12])
    m.box("LightStrip", [1.3, 4.0, BACK + 0.05], [2.4, 0.08, 0.04])
    lights = node("LightBars", mesh=mesh(m))

    # Door: the node sits on the hinge line, the leaf extends along +x.
    m = Mesh("DoorFrame")
    m.box("Frame", [4.35, 1.2, BACK + 0.03], [0.1, 2.4, 0.06])
    m.box("Frame", [5.65, 1.2, BACK + 0.03], [0.1, 2.4, 0.06])
    m.box("Frame", [5.0, 2.35, BACK + 0.03], [1.4, 0.1, 0.06])
    door_frame = node("DoorFrame", mesh=mesh(m))
    m = Mesh("Door")
    m.box("Door", [0.6, 1.14, -0.1], [1.16, 2.28, 0.06])
    m.box("Handle", [1.05, 1.05, -0.05], [0.14, 0.04, 0.04])
    m.box("Handle", [1.05, 1.05, -0.15], [0.14, 0.04, 0.04])
    door = node("Door", [4.4, 0, BACK], quat_axis_angle([0, 1, 0], 0), mesh=mesh(m))
    m = Mesh("Corridor")
    m.box("Corridor", [5.0, 1.4, BACK - 1.4], [2.0, 2.8, 0.1])
    m.box("Corridor", [4.1, 1.4, BACK - 0.8], [0.1, 2.8, 1.2])
    m.box("Corridor", [5.9, 1.4, BACK - 0.8], [0.1, 2.8, 1.2])
    m.box("Floor", [5.0, -0.05, BACK - 0.8], [2.0, 0.1, 1.3])
    m.box("Ceiling", [5.0, 2.85, BACK - 0.8], [2.0, 0.1, 1.3])
    corridor = node("Corridor", mesh=mesh(m))

    # Wall screen, 16:9, facing the room (+z), in a black frame.
    m = Mesh("Frame_Left")
    m.box("ScreenFrame", [0, 0, 0.04], [4.2, 2.45, 0.08])
    frame_left = node("Frame_Left", [-4.5, 2.3, BACK], mesh=mesh(m))
    m = Mesh("Screen_Left")
    m.plate("ScreenLeft", [0, 0, 0], [4.0, 2.25], "+z")
    screen_left = node("Screen_Left", [-4.5, 2.3, BACK + 0.081], mesh=mesh(m))

    # Monitor on a stand at the right, turned towards the viewpoints.
    m = Mesh("Bezel_R")
    m.box("Bezel", [0, 0, -0.035], [1.7, 1.0, 0.06])
    bezel = node("Bezel_R", mesh=mesh(m))
    m = Mesh("monitor1")
    m.plate("Monitor1", [0, 0, 0], [1.6, 0.9], "+z")
    monitor1 = node("monitor1", [0, 0, 0.001], mesh=mesh(m))
    m = Mesh("Stand_R")
    m.box("Stand", [0, -0.75, -0.09], [0.08, 1.0, 0.08])
    m.box("Stand", [0, -1.43, -0.09], [0.6, 0.04, 0.45])
    stand = node("Stand_R", mesh=mesh(m))
    rig_position = [4.6, 1.45, -1.0]
    yaw = math.degrees(math.atan2(-rig_position[0], 4.0 - rig_position[2]))
    rig = node("Rig_R", rig_position, quat_axis_angle([0, 1, 0], yaw),
               children=[bezel, monitor1, stand])

    # Two variants of the desk at the same place.
    m = Mesh("desk@1")
    m.box("DeskTop", [0, 0.95, 0], [3.2, 0.08, 1.0])
    m.box("DeskFront", [0, 0.46, 0.42], [3.0, 0.9, 0.06])
    m.box("DeskFront", [-1.45, 0.46, 0], [0.08, 0.9, 0.8])
    m.box("DeskFront", [1.45, 0.46, 0], [0.08, 0.9, 0.8])
    desk1 = node("desk@1", [0, 0.15, -2.2], mesh=mesh(m))
    m = Mesh("desk@2")
    m.cylinder("DeskFront2", [0, 0.46, 0], 0.9, 0.92, "y", segments=40)
    m.cylinder("DeskTop2", [0, 0.95, 0], 1.15, 0.06, "y", segments=40)
    desk2 = node("desk@2", [0, 0.15, -2.2], mesh=mesh(m))

    # Wall fan: a static housing and the rotor that turns about its axis (z).
    m = Mesh("FanHousing")
    m.cylinder("FanHousing", [0, 0, 0.05], 0.6, 0.1, "z", segments=36)
    fan_rotor_mesh = Mesh("FanRotor")
    fan_rotor_mesh.cylinder("FanHousing", [0, 0, 0.04], 0.09, 0.08, "z", segments=16)
    fan_rotor_mesh.box("FanBlade", [0, 0, 0.02], [1.0, 0.12, 0.02])
    fan_rotor_mesh.box("FanBlade", [0, 0, 0.02], [0.12, 1.0, 0.02])
    fan = node("$loop fan", [0, 0, 0.1], quat_axis_angle([0, 0, 1], 0), mesh=mesh(fan_rotor_mesh))
    fan_mount = node("FanMount", [6.6, 3.3, BACK], mesh=mesh(m), children=[fan])

    # Emblem above the desk: a hexagonal plate with a mark on both faces, so
    # it reads whichever face turns to the camera. Authored facing +z.
    m = Mesh("!logo")
    m.cylinder("LogoRim", [0, 0, 0], 0.6, 0.06, "z", segments=6, cap_material="LogoFace")
    star = []
    for i in range(10):
        r = 0.34 if i % 2 == 0 else 0.15
        angle = math.pi / 2 + math.pi * i / 5
        star.append([r * math.cos(angle), r * math.sin(angle), 0.0])
    m.triangle_fan("LogoMark", [0, 0, 0.032], [add(p, [0, 0, 0.032]) for p in star], [0, 0, 1])
    m.triangle_fan("LogoMark", [0, 0, -0.032],
                   [add(p, [0, 0, -0.032]) for p in reversed(star)], [0, 0, -1])
    logo = node("!logo", [0, 3.3, -3.2], quat_axis_angle([0, 1, 0], 0), mesh=mesh(m))

    # Glass partition with the overlay material.
    m = Mesh("GlassPanel")
    m.box("!Glass", [0, 1.1, 0], [2.4, 2.2, 0.04])
    m.box("Frame", [0, 0.03, 0], [2.44, 0.06, 0.08])
    glass = node("GlassPanel", [-5.4, 0, -1.2], quat_axis_angle([0, 1, 0], 35), mesh=mesh(m))

    # Decoration as one group.
    plants = []
    for name, position in (("Plant_L", [-7.2, 0, -5.2]), ("Plant_R", [7.2, 0, -4.8])):
        m = Mesh(name)
        m.cylinder("Pot", [0, 0.25, 0], 0.28, 0.5, "y", segments=20)
        m.box("Leaves", [0, 1.0, 0], [0.6, 1.0, 0.6])
        m.box("Leaves", [0, 1.0, 0], [0.8, 0.6, 0.3])
        plants.append(node(name, position, mesh=mesh(m)))
    all_group = node("@ALL", children=plants)

    roots = [camera, floor, podium, walls, lights, door_frame, door, corridor, frame_left,
             screen_left, rig, desk1, desk2, fan_mount, logo, glass, all_group]

    animations = []
    for track, start, end, duration in CAMERA_TRACKS:
        animations.append(camera_animation(track, camera, start, end, duration))
    animations.append(door_animation(door))
    animations.append(fan_animation(fan))
    return nodes, roots, meshes, animations


def continuous(rotations):
    """Flips quaternion signs so that neighbours lie on the same hemisphere."""
    out = [rotations[0]]
    for q in rotations[1:]:
        if sum(a * b for a, b in zip(out[-1], q)) < 0:
            q = [-c for c in q]
        out.append(q)
    return out


def camera_animation(name, camera, start, end, duration, samples=9, viewpoints=None, rise=0.25):
    """The camera's move between two viewpoints (of `viewpoints`, this set's
    by default), rising by `rise` in the middle of the move."""
    points = VIEWPOINTS if viewpoints is None else viewpoints
    (eye0, target0), (eye1, target1) = points[start], points[end]
    times, positions, rotations = [], [], []
    for i in range(samples):
        s = smoothstep(i / (samples - 1))
        eye = lerp(eye0, eye1, s)
        eye[1] += rise * math.sin(math.pi * s)
        times.append(duration * i / (samples - 1))
        positions.append(eye)
        rotations.append(look_rotation(eye, lerp(target0, target1, s)))
    return {"name": name, "channels": [
        (camera, "translation", times, positions),
        (camera, "rotation", times, continuous(rotations)),
    ]}


def door_animation(door, samples=7):
    times, rotations = [], []
    for i in range(samples):
        u = i / (samples - 1)
        eased = 1 - (1 - u) ** 2          # slows down as it shuts
        times.append(DOOR_DURATION * u)
        rotations.append(quat_axis_angle([0, 1, 0], DOOR_OPEN_DEGREES * (1 - eased)))
    return {"name": "Open_to_Shut", "channels": [(door, "rotation", times, continuous(rotations))]}


def fan_animation(fan):
    # Quarter turns, so that no two neighbouring keys are half a turn apart.
    times = [FAN_PERIOD * i / 4 for i in range(5)]
    rotations = [quat_axis_angle([0, 0, 1], -90 * i) for i in range(5)]
    return {"name": "$loop spin", "channels": [(fan, "rotation", times, continuous(rotations))]}


# --------------------------------------------------------------------------
# glTF writer

ARRAY_BUFFER = 34962
ELEMENT_ARRAY_BUFFER = 34963
FLOAT = 5126
UNSIGNED_SHORT = 5123
UNSIGNED_INT = 5125


class Writer:
    def __init__(self):
        self.bin = bytearray()
        self.views = []
        self.accessors = []

    def _view(self, data, target):
        while len(self.bin) % 4:
            self.bin.append(0)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            view["target"] = target
        self.bin.extend(data)
        self.views.append(view)
        return len(self.views) - 1

    def floats(self, rows, kind, target=None, bounds=False):
        flat = [c for row in rows for c in row] if kind != "SCALAR" else list(rows)
        data = struct.pack("<%df" % len(flat), *flat)
        accessor = {"bufferView": self._view(data, target), "componentType": FLOAT,
                    "count": len(rows), "type": kind}
        if bounds:
            # Bounds of the values as stored (float32).
            stored = struct.unpack("<%df" % len(flat), data)
            width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}[kind]
            columns = [stored[i::width] for i in range(width)]
            accessor["min"] = [min(c) for c in columns]
            accessor["max"] = [max(c) for c in columns]
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def indices(self, values, vertex_count):
        if vertex_count < 65536:
            component, data = UNSIGNED_SHORT, struct.pack("<%dH" % len(values), *values)
        else:
            component, data = UNSIGNED_INT, struct.pack("<%dI" % len(values), *values)
        accessor = {"bufferView": self._view(data, ELEMENT_ARRAY_BUFFER),
                    "componentType": component, "count": len(values), "type": "SCALAR"}
        self.accessors.append(accessor)
        return len(self.accessors) - 1


def to_gltf(nodes, roots, meshes, animations, bin_name, image_name):
    writer = Writer()
    material_names = list(MATERIALS)
    material_index = {name: i for i, name in enumerate(material_names)}

    gltf_materials = []
    for name in material_names:
        colour, extra = MATERIALS[name]
        pbr = {"baseColorFactor": colour, "metallicFactor": 0.0, "roughnessFactor": 0.8}
        if extra.get(TESTCARD):
            pbr["baseColorTexture"] = {"index": 0}
        material = {"name": name, "pbrMetallicRoughness": pbr}
        for key in ("emissiveFactor", "alphaMode", "doubleSided"):
            if key in extra:
                material[key] = extra[key]
        gltf_materials.append(material)

    gltf_meshes = []
    for m in meshes:
        primitives = []
        for material in m.order:
            positions, normals, uvs, indices = m.parts[material]
            attributes = {
                "POSITION": writer.floats(positions, "VEC3", ARRAY_BUFFER, bounds=True),
                "NORMAL": writer.floats(normals, "VEC3", ARRAY_BUFFER),
                "TEXCOORD_0": writer.floats(uvs, "VEC2", ARRAY_BUFFER),
            }
            primitives.append({"attributes": attributes,
                               "indices": writer.indices(indices, len(positions)),
                               "material": material_index[material], "mode": 4})
        gltf_meshes.append({"name": m.name, "primitives": primitives})

    gltf_nodes = []
    for n in nodes:
        entry = {"name": n["name"]}
        if n["camera"] is not None:
            entry["camera"] = n["camera"]
        if n["mesh"] is not None:
            entry["mesh"] = n["mesh"]
        if n["children"]:
            entry["children"] = n["children"]
        if any(n["translation"]):
            entry["translation"] = tidy(n["translation"])
        if n["rotation"] is not None:
            entry["rotation"] = tidy(n["rotation"])
        gltf_nodes.append(entry)

    gltf_animations = []
    for animation in animations:
        samplers, channels = [], []
        for target, path, times, values in animation["channels"]:
            kind = "VEC4" if path == "rotation" else "VEC3"
            samplers.append({"input": writer.floats(times, "SCALAR", bounds=True),
                             "output": writer.floats(values, kind),
                             "interpolation": "LINEAR"})
            channels.append({"sampler": len(samplers) - 1,
                             "target": {"node": target, "path": path}})
        gltf_animations.append({"name": animation["name"], "channels": channels,
                                "samplers": samplers})

    gltf = {
        "asset": {"version": "2.0", "generator": "Kinoset tools/make_example_studio.py"},
        "scene": 0,
        "scenes": [{"name": "Studio", "nodes": roots}],
        "nodes": gltf_nodes,
        "cameras": [{"name": "Camera", "type": "perspective",
                     "perspective": {"yfov": 0.7, "aspectRatio": round(16 / 9, 6),
                                     "znear": 0.05, "zfar": 200.0}}],
        "meshes": gltf_meshes,
        "materials": gltf_materials,
        "textures": [{"sampler": 0, "source": 0}],
        "images": [{"uri": image_name, "mimeType": "image/png"}],
        "samplers": [{"magFilter": 9729, "minFilter": 9987, "wrapS": 33071, "wrapT": 33071}],
        "animations": gltf_animations,
        "accessors": writer.accessors,
        "bufferViews": writer.views,
        "buffers": [{"uri": bin_name, "byteLength": len(writer.bin)}],
    }
    return gltf, bytes(writer.bin)


# --------------------------------------------------------------------------
# Test card: colour bars, a grey ramp, and a white corner mark at the top
# left with a red one at the top right, so that a flipped or mirrored picture
# shows at once.

def testcard_png(width=128, height=72):
    bars = [(235, 235, 235), (235, 235, 16), (16, 235, 235), (16, 235, 16),
            (235, 16, 235), (235, 16, 16), (16, 16, 235)]
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            if y < height * 2 // 3:
                colour = bars[x * len(bars) // width]
            else:
                level = 16 + (219 * x) // (width - 1)
                colour = (level, level, level)
            if x < 12 and y < 12:
                colour = (255, 255, 255) if (x < 3 or y < 3) else (0, 0, 0)
            elif x >= width - 12 and y < 12:
                colour = (255, 0, 0)
            row.extend(colour)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_pixels(data):
    """The raw scanlines of a PNG written by testcard_png()."""
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return zlib.decompress(idat)


# --------------------------------------------------------------------------
# Validation of the written glTF (the parts that importers rely on).

def validate(gltf, binary):
    errors = []
    sizes = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}
    component = {FLOAT: ("f", 4), UNSIGNED_SHORT: ("H", 2), UNSIGNED_INT: ("I", 4)}

    if gltf["buffers"][0]["byteLength"] != len(binary):
        errors.append("buffer byteLength %d, file has %d bytes"
                      % (gltf["buffers"][0]["byteLength"], len(binary)))
    for i, view in enumerate(gltf["bufferViews"]):
        if view["byteOffset"] % 4:
            errors.append("bufferView %d not 4-byte aligned" % i)
        if view["byteOffset"] + view["byteLength"] > len(binary):
            errors.append("bufferView %d runs past the buffer" % i)

    def read(index):
        accessor = gltf["accessors"][index]
        view = gltf["bufferViews"][accessor["bufferView"]]
        code, size = component[accessor["componentType"]]
        n = accessor["count"] * sizes[accessor["type"]]
        offset = view["byteOffset"] + accessor.get("byteOffset", 0)
        if offset % size:
            errors.append("accessor %d misaligned" % index)
        if accessor.get("byteOffset", 0) + n * size > view["byteLength"]:
            errors.append("accessor %d runs past its bufferView" % index)
        values = struct.unpack_from("<%d%s" % (n, code), binary, offset)
        width = sizes[accessor["type"]]
        return [values[i:i + width] for i in range(0, n, width)]

    def expect_target(index, target):
        view = gltf["bufferViews"][gltf["accessors"][index]["bufferView"]]
        if view.get("target") != target:
            errors.append("accessor %d: bufferView target %s, expected %s"
                          % (index, view.get("target"), target))

    for mi, mesh in enumerate(gltf["meshes"]):
        for pi, primitive in enumerate(mesh["primitives"]):
            where = "mesh %s primitive %d" % (mesh["name"], pi)
            attributes = primitive["attributes"]
            positions = read(attributes["POSITION"])
            accessor = gltf["accessors"][attributes["POSITION"]]
            columns = list(zip(*positions))
            if accessor.get("min") != [min(c) for c in columns] or \
                    accessor.get("max") != [max(c) for c in columns]:
                errors.append("%s: POSITION min/max do not match the data" % where)
            for name, index in attributes.items():
                expect_target(index, ARRAY_BUFFER)
                if gltf["accessors"][index]["count"] != len(positions):
                    errors.append("%s: %s count differs from POSITION" % (where, name))
            for normal in read(attributes["NORMAL"]):
                if abs(math.sqrt(sum(c * c for c in normal)) - 1) > 1e-3:
                    errors.append("%s: normal not of unit length" % where)
                    break
            indices = [i[0] for i in read(primitive["indices"])]
            expect_target(primitive["indices"], ELEMENT_ARRAY_BUFFER)
            if len(indices) % 3 or (indices and max(indices) >= len(positions)):
                errors.append("%s: bad indices" % where)
            if primitive["material"] >= len(gltf["materials"]):
                errors.append("%s: no such material" % where)

    parents = {}
    for i, node in enumerate(gltf["nodes"]):
        for child in node.get("children", []):
            if child in parents:
                errors.append("node %d has two parents" % child)
            parents[child] = i
        rotation = node.get("rotation")
        if rotation and abs(math.sqrt(sum(c * c for c in rotation)) - 1) > 1e-5:
            errors.append("node %s: rotation not a unit quaternion" % node["name"])
    for root in gltf["scenes"][0]["nodes"]:
        if root in parents:
            errors.append("scene root %d is a child" % root)
    reachable = set()

    def walk(i):
        reachable.add(i)
        for child in gltf["nodes"][i].get("children", []):
            walk(child)
    for root in gltf["scenes"][0]["nodes"]:
        walk(root)
    if len(reachable) != len(gltf["nodes"]):
        errors.append("some nodes are not in the scene")

    for animation in gltf["animations"]:
        for sampler in animation["samplers"]:
            times = [t[0] for t in read(sampler["input"])]
            accessor = gltf["accessors"][sampler["input"]]
            if accessor.get("min") != [min(times)] or accessor.get("max") != [max(times)]:
                errors.append("animation %s: input min/max missing or wrong" % animation["name"])
            if any(b <= a for a, b in zip(times, times[1:])):
                errors.append("animation %s: times not increasing" % animation["name"])
            if gltf["accessors"][sampler["output"]]["count"] != len(times):
                errors.append("animation %s: output count differs from input" % animation["name"])
            for index in (sampler["input"], sampler["output"]):
                if "target" in gltf["bufferViews"][gltf["accessors"][index]["bufferView"]]:
                    errors.append("animation %s: bufferView with a target" % animation["name"])

    names = {node["name"] for node in gltf["nodes"]}
    for required in ("Camera", "Door", "Screen_Left", "monitor1", "desk@1", "desk@2",
                     "$loop fan", "!logo", "@ALL"):
        if required not in names:
            errors.append("node %s missing" % required)
    tracks = [a["name"] for a in gltf["animations"]]
    if tracks != ["1_to_2", "2_to_3", "Open_to_Shut", "$loop spin"]:
        errors.append("unexpected animations %s" % tracks)
    if not any(m["name"].startswith("!") for m in gltf["materials"]):
        errors.append("no overlay material")
    return errors


# --------------------------------------------------------------------------

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "examples", "studio"))
    parser.add_argument("--check", action="store_true",
                        help="validate and compare with the files in --out instead of writing")
    args = parser.parse_args()

    nodes, roots, meshes, animations = build_set()
    gltf, binary = to_gltf(nodes, roots, meshes, animations, "studio.bin", "testcard.png")
    errors = validate(gltf, binary)
    for error in errors:
        print("invalid: " + error, file=sys.stderr)
    if errors:
        return 1

    text = (json.dumps(gltf, indent=1, sort_keys=False) + "\n").encode("utf-8")
    card = testcard_png()
    outputs = {"studio.gltf": text, "studio.bin": binary, "testcard.png": card}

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
            same = png_pixels(old) == png_pixels(data) if name.endswith(".png") else old == data
            if not same:
                different.append(name)
        if different:
            print("out of date: " + ", ".join(different), file=sys.stderr)
            return 1
        print("examples/studio is valid and up to date")
        return 0

    os.makedirs(args.out, exist_ok=True)
    for name, data in outputs.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    total = sum(len(d) for d in outputs.values())
    print("wrote %s: %d nodes, %d meshes, %d animations, %d bytes"
          % (os.path.normpath(args.out), len(gltf["nodes"]), len(gltf["meshes"]),
             len(gltf["animations"]), total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
