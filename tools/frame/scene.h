// The tools' side of drawing a model: loading it into the program's tables with its
// textures found as a person copying models between machines needs, framing it, and
// drawing one picture on the headless device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "png_write.h"

namespace frame {

struct TextureRules {
    bool allowMissing = false;  // draw a subset whose texture fails untextured
    bool find = false;          // also try the name's last path component, any case
    std::string folder;         // the model's folder as given, for messages ("" for ".")
};

// Loads the X file `fileName` (relative to the current folder, which is the model's;
// `bytes` is its content, for the reader's reason when it fails) into the program's
// globals: modelMesh, materialCount, materialTable, textureTable, as the program's
// LoadModel does. Textures are tried as the platform spells them (the name as given
// and the name beside the model, any case); with rules.find also the name's last path
// component beside the model. Each failure is one line on standard error starting with
// `label`. With `normals`, a mesh whose file gives no normals gets them computed from
// its faces, for lighting. 0 on success, 1 on failure (the globals then hold nothing).
int LoadModelTables(const char* fileName, const std::vector<uint8_t>& bytes,
                    const std::string& label, const TextureRules& rules, bool normals);

// Releases what LoadModelTables made, leaving the device.
void ReleaseModelTables();

struct Sphere {
    float center[3] = {0, 0, 0};
    float radius = 0;
};

// The bounding sphere of the loaded mesh: the middle of its box, the farthest vertex.
Sphere ModelSphere();

struct View {
    bool fit = false;   // camera from the model's sphere, turning about its centre
    bool tilt = false;  // elevation given; else the program's camera direction
    double elevationDeg = 0;
    bool light = false;        // a directional light from the camera
    uint32_t background = 0;   // 0xRRGGBB
    bool transparent = false;  // background written with alpha 0
};

// Draws the loaded model at the tick count as the program would (its transforms and
// its DrawModel), changed only by the view, and reads the picture back.
Picture DrawPicture(uint32_t ticks, const View& view, const Sphere& sphere);

}  // namespace frame
