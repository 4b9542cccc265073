#version 440
// Draws a frosted panel in one pass: the blurred backdrop (a small texture, smoothly scaled
// up), the panel's tint over it, and the rounded outline as an antialiased coverage mask.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 panelSize; // in pixels
    float radius;   // corner radius in pixels
    vec4 tint;      // straight (not premultiplied) alpha
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec4 behind = texture(source, qt_TexCoord0);
    vec4 color = vec4(tint.rgb * tint.a, tint.a) + behind * (1.0 - tint.a);
    vec2 half_ = 0.5 * panelSize;
    vec2 q = abs(qt_TexCoord0 * panelSize - half_) - half_ + vec2(radius);
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    float coverage = clamp(0.5 - distance, 0.0, 1.0);
    fragColor = color * coverage * qt_Opacity;
}
