#version 440
// Draws a picture scaled to cover the item (cut evenly on the long side, as an image's
// "preserve aspect crop" does) with antialiased rounded corners, straight from the picture's
// texture: no offscreen copy of it is needed.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize; // in pixels
    float cornerRadius; // in pixels
    vec2 cover;    // the part of the picture shown, per axis (1 = all of it)
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 half_ = 0.5 * itemSize;
    vec2 q = abs(qt_TexCoord0 * itemSize - half_) - half_ + vec2(cornerRadius);
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - cornerRadius;
    vec2 uv = vec2(0.5) + (qt_TexCoord0 - vec2(0.5)) * cover;
    fragColor = texture(source, uv) * clamp(0.5 - distance, 0.0, 1.0) * qt_Opacity;
}
