#include "collision/qchull/half_edge.h"

#include <fmt/format.h>

#include "kavel-utils/fatal.h"

namespace qchull {

using kavel_utils::fatal;

std::string debug_string(HalfEdgeKey k) {
  return fmt::format("HalfEdgeKey({})", k.value);
}
std::string debug_string(FaceKey k) {
  return fmt::format("FaceKey({})", k.value);
}

void vertex_out_of_range(std::size_t index, std::size_t len) {
  kavel_utils::check_index(index, len, "hull vertex");
  fatal("index out of bounds");
}

void HalfEdgeMesh::not_found() {
  fatal("index not found");
}

HalfEdgeKey HalfEdgeMesh::twin(HalfEdgeKey k) {
  HalfEdgeKey t = edge(k).twin;
  if (t.value == kUnset) fatal("twin must be set");
  return t;
}
HalfEdgeKey HalfEdgeMesh::next(HalfEdgeKey k) {
  HalfEdgeKey t = edge(k).next;
  if (t.value == kUnset) fatal("next must be set");
  return t;
}
HalfEdgeKey HalfEdgeMesh::prev(HalfEdgeKey k) {
  HalfEdgeKey t = edge(k).prev;
  if (t.value == kUnset) fatal("prev must be set");
  return t;
}
FaceKey HalfEdgeMesh::owner(HalfEdgeKey k) {
  FaceKey f = edge(k).owner_face;
  if (f.value == kUnset) fatal("owner_face must be set");
  return f;
}

void HalfEdgeMesh::link(HalfEdgeKey before, HalfEdgeKey after) {
  edge(before).next = after;
  edge(after).prev = before;
}

void HalfEdgeMesh::mark_for_deletion(HalfEdgeKey k) {
  if (HalfEdge* e = try_edge(k)) e->doomed = true;
  edges_to_delete.push_back(k);
}

AddedTriangle HalfEdgeMesh::add_triangle(Points pts, std::size_t a, std::size_t b, std::size_t c) {
  const Vec3d pa = point_at(pts, a), pb = point_at(pts, b), pc = point_at(pts, c);
  HalfEdge proto;
  proto.tail = static_cast<std::uint32_t>(a);
  proto.head = static_cast<std::uint32_t>(b);
  HalfEdgeKey ab{edges.insert(proto).value};
  proto.tail = static_cast<std::uint32_t>(b);
  proto.head = static_cast<std::uint32_t>(c);
  HalfEdgeKey bc{edges.insert(proto).value};
  proto.tail = static_cast<std::uint32_t>(c);
  proto.head = static_cast<std::uint32_t>(a);
  HalfEdgeKey ca{edges.insert(proto).value};
  Face f;
  f.edge = ab;
  const Vec3d n = (pc - pa).cross(pb - pa);
  const double len = n.norm();
  f.normal = n / len;
  f.double_area = len;
  f.centroid = (pa + pb + pc) / 3.0;
  f.vertex_count = 3;
  FaceKey fk{faces.insert(std::move(f)).value};
  const HalfEdgeKey loop[3] = {ab, bc, ca};
  for (int i = 0; i < 3; ++i) {
    HalfEdge& e = edge(loop[i]);
    e.next = loop[(i + 1) % 3];
    e.prev = loop[(i + 2) % 3];
    e.owner_face = fk;
  }
  return {fk, ab, bc, ca};
}

AddedCone HalfEdgeMesh::add_cone_face(Points pts, std::size_t eye, HalfEdgeKey horizon) {
  const HalfEdge& h = edge(horizon);
  const FaceKey old_owner = owner(horizon);
  const std::size_t t = h.tail, hd = h.head;
  const Vec3d pe = point_at(pts, eye), pt = point_at(pts, t), ph = point_at(pts, hd);
  Vec3d n = (ph - pe).cross(pt - pe);
  double len = n.norm();
  double area;
  if (len > 1e-8) {
    n = n / len;
    area = len;
  } else {
    n = face(old_owner).normal;
    area = 0;
  }
  HalfEdge proto;
  proto.tail = static_cast<std::uint32_t>(eye);
  proto.head = static_cast<std::uint32_t>(t);
  HalfEdgeKey h1{edges.insert(proto).value};
  proto.tail = static_cast<std::uint32_t>(hd);
  proto.head = static_cast<std::uint32_t>(eye);
  HalfEdgeKey h2{edges.insert(proto).value};
  Face f;
  f.edge = horizon;
  f.normal = n;
  f.double_area = area;
  f.centroid = (pe + pt + ph) / 3.0;
  f.vertex_count = 3;
  FaceKey fk{faces.insert(std::move(f)).value};
  // Loop horizon -> h2 -> h1 -> horizon.
  link(horizon, h2);
  link(h2, h1);
  link(h1, horizon);
  edge(horizon).owner_face = fk;
  edge(h1).owner_face = fk;
  edge(h2).owner_face = fk;
  update_geometry(fk, pts);
  return {fk, h1, h2};
}

std::pair<HalfEdgeKey, FaceKey> HalfEdgeMesh::opposite_face(HalfEdgeKey e) {
  HalfEdge* he = try_edge(e);
  if (he == nullptr) fatal("edge must exist");
  if (he->twin.value == kUnset) fatal("twin must be set");
  const HalfEdgeKey t = he->twin;
  return {t, owner(t)};
}

double HalfEdgeMesh::opposite_face_distance(HalfEdgeKey e) {
  HalfEdge* he = try_edge(e);
  if (he == nullptr) fatal("edge must exist");
  if (he->owner_face.value == kUnset) fatal("owner_face must be set");
  const Face& own = face(he->owner_face);
  const Face& opp = face(opposite_face(e).second);
  return (opp.centroid - own.centroid).dot(own.normal);
}

void HalfEdgeMesh::update_geometry(FaceKey fk, Points pts) {
  Face& f = face(fk);
  if (f.mark == FaceMark::Deleted) return;
  const HalfEdgeKey start = f.edge;
  const HalfEdge& e0 = edge(start);
  const Vec3d a = point_at(pts, e0.tail);
  Vec3d prev_head = point_at(pts, e0.head);
  Vec3d sum{};
  Vec3d vsum = a;
  std::uint32_t count = 1;
  const std::size_t limit = edges.len() + 1;
  HalfEdgeKey k = next(start);
  while (k != start) {
    const HalfEdge& e = edge(k);
    const Vec3d h = point_at(pts, e.head);
    sum += (h - a).cross(prev_head - a);
    vsum += point_at(pts, e.tail);
    prev_head = h;
    ++count;
    if (count > limit) fatal("face loop does not close");
    k = e.next;
    if (k.value == kUnset) fatal("next must be set");
  }
  const double len = sum.norm();
  if (len > 1e-8) {
    f.normal = sum / len;
    f.double_area = len;
  } else {
    f.double_area = 0;
  }
  f.centroid = vsum / static_cast<double>(count);
  f.vertex_count = count;
}

ConnectOutcome HalfEdgeMesh::connect_half_edges(FaceKey fk, HalfEdgeKey& before,
                                                HalfEdgeKey& after) {
  ConnectOutcome out;
  const FaceKey p = owner(twin(before));
  const FaceKey q = owner(twin(after));
  if (p == fk && q == fk) {
    // The face wraps around itself: skip the edges it shares with itself.
    std::size_t guard = edges.len() + 1;
    while (owner(twin(before)) == fk && owner(twin(after)) == fk && guard-- > 0) {
      before = prev(before);
      after = next(after);
    }
    link(before, after);
    out.reset_edge = true;
    return out;
  }
  if (p == q) {
    const FaceKey m = p;
    if (face(m).vertex_count != 3) {
      link(before, after);
      return out;
    }
    // The vertex between before and after is redundant and the triangle m
    // beyond it disappears: after becomes the edge across m's third side.
    const HalfEdgeKey m_a = twin(after);
    const HalfEdgeKey m_b = twin(before);
    const HalfEdgeKey m3 = next(m_b);
    Face& f = face(fk);
    if (f.edge == before) f.edge = after;
    mark_for_deletion(before);
    HalfEdgeKey o = twin(m3);
    if (owner(o) == fk) {
      const HalfEdgeKey no = next(o);
      if (!edge(no).doomed) after = no;
      o = twin(after);
      out.reset_edge = true;
    }
    mark_for_deletion(m_a);
    mark_for_deletion(m_b);
    mark_for_deletion(m3);
    face(m).mark = FaceMark::Deleted;
    out.has_discarded = true;
    out.discarded = m;
    out.triangle_removed = true;
    const HalfEdgeKey pb = prev(before);
    edge(after).tail = edge(pb).head;
    edge(after).prev = pb;
    edge(pb).next = after;
    edge(after).twin = o;
    edge(o).twin = after;
    return out;
  }
  link(before, after);
  return out;
}

namespace {

// Applies a connection outcome to the face being grown.
void apply_outcome(HalfEdgeMesh& mesh, FaceKey f, const ConnectOutcome& o, HalfEdgeKey after) {
  if (o.has_discarded) {
    if (o.discarded == f) kavel_utils::fatal("assertion failed: discarded face != face");
    mesh.discarded_faces.push_back(o.discarded);
  }
  if (o.reset_edge) mesh.face(f).edge = after;
}

}  // namespace

bool HalfEdgeMesh::absorb_neighbour(FaceKey fk, HalfEdgeKey e, Points pts) {
  const HalfEdgeKey t = twin(e);
  const FaceKey nk = owner(t);
  face(nk).mark = FaceMark::Deleted;
  mark_for_deletion(e);
  mark_for_deletion(t);
  discarded_faces.push_back(nk);

  HalfEdgeKey adj_prev = prev(e), adj_next = next(e);
  HalfEdgeKey opp_prev = prev(t), opp_next = next(t);
  const std::size_t limit = edges.len() + 1;
  auto across = [&](HalfEdgeKey k, FaceKey* out) -> bool {
    const HalfEdge* he = try_edge(k);
    if (he == nullptr || he->twin.value == kUnset) return false;
    const HalfEdge* tw = try_edge(he->twin);
    if (tw == nullptr) return false;
    *out = tw->owner_face;
    return true;
  };

  bool exhausted = false;
  FaceKey acr;
  // Extend the shared boundary backwards.
  {
    std::size_t steps = 0;
    while (true) {
      if (!across(adj_prev, &acr)) return false;
      if (acr != nk) break;
      mark_for_deletion(adj_prev);
      mark_for_deletion(opp_next);
      adj_prev = prev(adj_prev);
      opp_next = next(opp_next);
      if (opp_next == t) {
        exhausted = true;
        break;
      }
      if (adj_prev == e || ++steps > limit) return false;
    }
  }
  // ... and forwards.
  if (!exhausted) {
    std::size_t steps = 0;
    while (true) {
      if (!across(adj_next, &acr)) return false;
      if (acr != nk) break;
      mark_for_deletion(opp_prev);
      mark_for_deletion(adj_next);
      opp_prev = prev(opp_prev);
      adj_next = next(adj_next);
      if (opp_prev == t) {
        exhausted = true;
        break;
      }
      if (adj_next == e || ++steps > limit) return false;
    }
  }

  if (!exhausted) {
    // The rest of the neighbour's loop now belongs to f.
    SmallVec<HalfEdgeKey, 16> reowned;
    const HalfEdgeKey stop = next(opp_prev);
    HalfEdgeKey k = opp_next;
    std::size_t steps = 0;
    while (k != stop) {
      edge(k).owner_face = fk;
      reowned.push_back(k);
      k = next(k);
      if (++steps > limit) return false;
    }
    if (face(fk).edge == e) face(fk).edge = adj_next;

    const bool single_left = opp_next == opp_prev;
    HalfEdgeKey b1 = opp_prev, a1 = adj_next;
    ConnectOutcome o1 = connect_half_edges(fk, b1, a1);
    apply_outcome(*this, fk, o1, a1);
    if (o1.triangle_removed && single_left && edge(a1).owner_face == fk) {
      bool is_reowned = false;
      for (HalfEdgeKey r : reowned) is_reowned = is_reowned || r == a1;
      if (!is_reowned) {
        for (HalfEdgeKey r : reowned) mark_for_deletion(r);
      }
    }
    HalfEdgeKey b2 = adj_prev, a2 = opp_next;
    ConnectOutcome o2 = connect_half_edges(fk, b2, a2);
    apply_outcome(*this, fk, o2, a2);
  } else {
    const bool edge_was_e = face(fk).edge == e;
    HalfEdgeKey b = adj_prev, a = adj_next;
    ConnectOutcome o = connect_half_edges(fk, b, a);
    apply_outcome(*this, fk, o, a);
    HalfEdgeKey k = t;
    std::size_t steps = 0;
    do {
      mark_for_deletion(k);
      k = next(k);
      if (++steps > limit) return false;
    } while (k != t);
    if (edge_was_e) face(fk).edge = adj_next;
  }

  // Clean f's loop of listed half-edges.
  {
    Face& f = face(fk);
    std::size_t steps = 0;
    HalfEdgeKey k = f.edge;
    while (true) {
      const HalfEdge* he = try_edge(k);
      if (he == nullptr) return false;
      if (!he->doomed) break;
      k = he->next;
      if (++steps > limit) return false;
    }
    f.edge = k;
    const HalfEdgeKey start = k;
    HalfEdgeKey cur = start;
    steps = 0;
    do {
      HalfEdgeKey nx = next(cur);
      if (edge(nx).doomed) {
        std::size_t skip = 0;
        while (edge(nx).doomed) {
          nx = next(nx);
          if (++skip > limit) return false;
        }
        link(cur, nx);
      }
      cur = nx;
      if (++steps > limit) return false;
    } while (cur != start);
  }
  update_geometry(fk, pts);
  return true;
}

void HalfEdgeMesh::remove_retired() {
  for (FaceKey f : discarded_faces) {
    if (std::optional<Face> removed = faces.remove(f.slab_key())) removed->outside_points.release();
  }
  for (HalfEdgeKey e : edges_to_delete) edges.remove(e.slab_key());
  edges_to_delete.clear();
  discarded_faces.clear();
}

}  // namespace qchull
