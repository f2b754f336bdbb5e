// Application shell: start-up order, frame loop and release of the rendering objects.
#pragma once

// Releases the material table, the textures and their table, the mesh, the device and
// the Direct3D object, in that order, each only where it exists.
void ReleaseResources();
