#pragma once
// The generated MJCF document of the MJCF benchmarks: a crowd of
// humanoid-like models (13 bodies, 21 hinges each) with classes, assets,
// motors and sensors. Only elements that MuJoCo 2.2.2 knows.

#include <cstdio>
#include <string>

namespace mjcf_bench {

// One model: a torso with a free joint, two legs of three bodies and two arms
// of two bodies with hinges (13 bodies, 21 hinges), capsules, sites, motors
// and sensors. Only elements that MuJoCo 2.2.2 knows.
inline void append_model(std::string& out, int k) {
  const std::string p = "m" + std::to_string(k) + "_";
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "  <body name=\"%storso\" pos=\"%d %d 1.4\" childclass=\"body\">\n"
                "    <freejoint name=\"%sroot\"/>\n"
                "    <geom name=\"%storso\" fromto=\"0 -.07 0 0 .07 0\" size=\".07\"/>\n"
                "    <site name=\"%simu\" class=\"marker\" pos=\"0 0 .1\"/>\n",
                p.c_str(), k % 10 * 3, k / 10 * 3, p.c_str(), p.c_str(), p.c_str());
  out += buf;
  int hinge = 0;
  auto joint = [&](const char* axis, const char* range) {
    std::snprintf(buf, sizeof buf,
                  "<joint name=\"%sj%d\" axis=\"%s\" range=\"%s\" damping=\"0.5\" "
                  "armature=\"0.02\" frictionloss=\"0.01\" pos=\"0 0 0\"/>",
                  p.c_str(), hinge, axis, range);
    ++hinge;
    return std::string(buf);
  };
  // Head and waist: 2 bodies, 3 hinges.
  out += "    <body name=\"" + p + "head\" pos=\"0 0 .19\">" + joint("0 0 1", "-45 45") +
         "<geom name=\"" + p + "head\" type=\"sphere\" size=\".09\" rgba=\".8 .6 .4 1\"/></body>\n";
  out += "    <body name=\"" + p + "waist\" pos=\"0 0 -.26\">" + joint("0 0 1", "-45 45") +
         joint("0 1 0", "-75 30") + "<geom fromto=\"0 -.06 0 0 .06 0\" size=\".06\"/>\n";
  // Legs: thigh (3 hinges), shin (1), foot (2): 3 bodies and 6 hinges each.
  for (int side = 0; side < 2; ++side) {
    const char* s = side ? "left" : "right";
    const char* y = side ? ".1" : "-.1";
    out += "      <body name=\"" + p + s + "_thigh\" pos=\"0 " + y + " -.1\">" +
           joint("1 0 0", "-25 5") + joint("0 0 1", "-60 35") + joint("0 1 0", "-110 20") +
           "<geom fromto=\"0 0 0 0 .01 -.34\" size=\".06\"/>\n";
    out += "        <body name=\"" + p + s + "_shin\" pos=\"0 .01 -.4\">" +
           joint("0 -1 0", "-160 -2") + "<geom fromto=\"0 0 0 0 0 -.3\" size=\".049\"/>\n";
    out += "          <body name=\"" + p + s + "_foot\" pos=\"0 0 -.39\">" +
           joint("1 0 0", "-50 50") + joint("0 1 0", "-50 50") +
           "<geom fromto=\"-.07 -.02 0 .14 -.04 0\" size=\".027\"/>" + "<site name=\"" + p + s +
           "_sole\" class=\"marker\" pos=\".05 0 -.02\"/></body>\n";
    out += "        </body>\n      </body>\n";
  }
  out += "    </body>\n";
  // Arms: upper (2 hinges), lower (1 hinge): 2 bodies and 3 hinges each.
  for (int side = 0; side < 2; ++side) {
    const char* s = side ? "left" : "right";
    const char* y = side ? ".17" : "-.17";
    out += "    <body name=\"" + p + s + "_upper_arm\" pos=\"0 " + y + " .06\">" +
           joint("2 1 1", "-85 60") + joint("0 -1 1", "-85 60") +
           "<geom fromto=\"0 0 0 .16 .16 -.16\" size=\".04 .16\"/>\n";
    out += "      <body name=\"" + p + s + "_lower_arm\" pos=\".18 .18 -.18\">" +
           joint("0 -1 1", "-90 50") + "<geom fromto=\".01 .01 .01 .17 .17 .17\" size=\".031\"/>" +
           "<site name=\"" + p + s +
           "_hand\" class=\"marker\" pos=\".18 .18 .18\"/></body>\n    </body>\n";
  }
  out += "  </body>\n";
}

// Everything before the models: settings, classes, assets and the floor.
inline std::string document_head() {
  return R"(<mujoco model="crowd">
<compiler angle="degree"/>
<option timestep="0.005" iterations="50"/>
<default>
  <default class="body">
    <joint type="hinge" damping="1" stiffness="1" armature=".01" limited="true" solimplimit="0 .99 .01"/>
    <geom type="capsule" condim="1" friction=".7" solimp=".9 .99 .003" solref=".015 1" material="self"/>
    <site size=".01" rgba="1 0 0 1" group="3"/>
    <default class="marker"><site type="sphere" size=".02"/></default>
  </default>
  <motor ctrlrange="-1 1" ctrllimited="true" gear="40"/>
</default>
<asset>
  <texture name="grid" type="2d" builtin="checker" rgb1=".1 .2 .3" rgb2=".2 .3 .4" width="512" height="512"/>
  <material name="self" rgba=".7 .5 .3 1"/>
  <material name="floor" texture="grid" texrepeat="1 1" texuniform="true" reflectance=".2"/>
</asset>
<worldbody>
  <geom name="floor" type="plane" size="0 0 .05" material="floor" conaffinity="1" contype="1"/>
  <light name="top" pos="0 0 10" dir="0 0 -1" directional="true"/>
)";
}

// Everything after the models: one motor per hinge and the sensors.
inline std::string document_tail(int models) {
  std::string out = "</worldbody>\n<actuator>\n";
  for (int k = 0; k < models; ++k)
    for (int j = 0; j < 21; ++j)
      out += "  <motor name=\"m" + std::to_string(k) + "_a" + std::to_string(j) + "\" joint=\"m" +
             std::to_string(k) + "_j" + std::to_string(j) +
             "\" ctrlrange=\"-1 1\" ctrllimited=\"true\" gear=\"40\" forcerange=\"-100 100\" "
             "forcelimited=\"true\"/>\n";
  out += "</actuator>\n<sensor>\n";
  for (int k = 0; k < models; ++k) {
    const std::string p = "m" + std::to_string(k) + "_";
    out += "  <accelerometer site=\"" + p + "imu\"/><gyro site=\"" + p + "imu\"/><touch site=\"" +
           p + "left_sole\"/><touch site=\"" + p + "right_sole\"/><jointpos joint=\"" + p +
           "j0\"/><subtreecom body=\"" + p + "torso\"/>\n";
    for (int j = 0; j < 21; ++j) {
      const std::string jn = p + "j" + std::to_string(j);
      out += "  <jointpos name=\"" + jn + "_pos\" joint=\"" + jn +
             "\" noise=\"0.001\"/><jointvel name=\"" + jn + "_vel\" joint=\"" + jn +
             "\" noise=\"0.01\"/><actuatorfrc name=\"" + jn + "_frc\" actuator=\"" + p + "a" +
             std::to_string(j) + "\"/>\n";
    }
  }
  out += "</sensor>\n</mujoco>\n";
  return out;
}

inline std::string generate(int models) {
  std::string out = document_head();
  for (int k = 0; k < models; ++k) append_model(out, k);
  return out + document_tail(models);
}

}  // namespace mjcf_bench
