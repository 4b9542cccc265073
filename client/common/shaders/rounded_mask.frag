#version 440
// Shows a layer with rounded corners: its texture times the antialiased coverage of a rounded
// rectangle of the item's size.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize; // in pixels
    float radius;  // corner radius in pixels
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 half_ = 0.5 * itemSize;
    vec2 q = abs(qt_TexCoord0 * itemSize - half_) - half_ + vec2(radius);
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    fragColor = texture(source, qt_TexCoord0) * clamp(0.5 - distance, 0.0, 1.0) * qt_Opacity;
}
