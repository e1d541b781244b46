#pragma once
// The arm of the scene library as an outside kinematics library's chain,
// built from the same joint-frame table as the kvx scene: per joint a fixed
// segment placing the link in its parent, then the hinge; the tool point
// last. For tests and benchmarks that compare with that library only.

#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/joint.hpp>
#include <kdl/segment.hpp>

#include "kavelune/testing/arm_scenes.h"

namespace kavelune_ik::testing {

inline KDL::Chain kdl_arm7_chain() {
  KDL::Chain chain;
  for (const kavelune::testing::ArmJointFrame& f : kavelune::testing::arm7_joint_frames()) {
    const KDL::Rotation R =
        KDL::Rotation::Quaternion(f.rotation[0], f.rotation[1], f.rotation[2], f.rotation[3]);
    const KDL::Vector t(f.translation[0], f.translation[1], f.translation[2]);
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(R, t)));
    const KDL::Vector axis(f.axis[0], f.axis[1], f.axis[2]);
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Vector::Zero(), axis, KDL::Joint::RotAxis),
                                  KDL::Frame::Identity()));
  }
  const auto tool = kavelune::testing::arm7_tool_offset();
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None),
                                KDL::Frame(KDL::Vector(tool[0], tool[1], tool[2]))));
  return chain;
}

}  // namespace kavelune_ik::testing
