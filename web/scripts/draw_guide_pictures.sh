#!/usr/bin/env bash
# Draws the two illustrations of the first-run guide (schematic windows, not screenshots of
# the real programs) with ImageMagick. The sizes are part of the page's layout.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src/main/guide/assets"
mkdir -p "$out"
font="$(fc-match -f '%{file}' 'Noto Sans CJK SC')"

# An editor: activity bar, file tree, code, and an assistant panel on the right.
convert -size 1200x800 xc:'#1f2329' -font "$font" \
  -fill '#2b3038' -draw 'rectangle 0,0 1200,36' \
  -fill '#ff5f56' -draw 'circle 20,18 26,18' -fill '#ffbd2e' -draw 'circle 40,18 46,18' -fill '#27c93f' -draw 'circle 60,18 66,18' \
  -fill '#8b93a1' -pointsize 15 -annotate +520+24 'project — Editor' \
  -fill '#181b20' -draw 'rectangle 0,36 52,800' \
  -fill '#5b6472' -draw 'roundrectangle 14,56 38,80 4,4' -draw 'roundrectangle 14,100 38,124 4,4' -draw 'roundrectangle 14,144 38,168 4,4' \
  -fill '#252a31' -draw 'rectangle 52,36 272,800' \
  -fill '#9aa3b1' -pointsize 14 -annotate +70+66 'EXPLORER' \
  -fill '#c7ced8' -annotate +78+98 'src' -annotate +94+124 'app.ts' -annotate +94+150 'server.ts' -annotate +94+176 'utils.ts' -annotate +78+202 'README.md' \
  -fill '#2f3640' -draw 'rectangle 52,110 272,132' -fill '#e6ebf1' -annotate +94+124 'app.ts' \
  -fill '#2b3038' -draw 'rectangle 272,36 780,70' -fill '#1f2329' -draw 'rectangle 272,36 400,70' -fill '#e6ebf1' -annotate +292+58 'app.ts' \
  -pointsize 16 \
  -fill '#5c6370' -annotate +290+104 '1' -annotate +290+130 '2' -annotate +290+156 '3' -annotate +290+182 '4' -annotate +290+208 '5' -annotate +290+234 '6' -annotate +290+260 '7' -annotate +290+286 '8' \
  -fill '#c678dd' -annotate +320+104 'import' -fill '#e5c07b' -annotate +388+104 '{ serve }' -fill '#c678dd' -annotate +478+104 'from' -fill '#98c379' -annotate +524+104 "'./server'" \
  -fill '#c678dd' -annotate +320+156 'export function' -fill '#61afef' -annotate +460+156 'start' -fill '#abb2bf' -annotate +505+156 '(port: number) {' \
  -fill '#abb2bf' -annotate +350+182 'const app = serve({ port });' \
  -fill '#abb2bf' -annotate +350+208 'app.on(' -fill '#98c379' -annotate +414+208 "'ready'" -fill '#abb2bf' -annotate +474+208 ', () => log(port));' \
  -fill '#c678dd' -annotate +350+234 'return' -fill '#abb2bf' -annotate +410+234 'app;' \
  -fill '#abb2bf' -annotate +320+260 '}' \
  -fill '#1b1e23' -draw 'rectangle 272,600 780,800' -fill '#9aa3b1' -pointsize 14 -annotate +290+626 'TERMINAL' \
  -fill '#98c379' -annotate +290+656 '$ npm run dev' -fill '#abb2bf' -annotate +290+680 'ready on http://localhost:3000' \
  -fill '#22262d' -draw 'rectangle 780,36 1200,800' -fill '#3a414c' -draw 'line 780,36 780,800' \
  -fill '#e58b56' -draw 'circle 808,66 818,66' -fill '#e6ebf1' -pointsize 16 -annotate +830+72 'AI 编程助手' \
  -fill '#2f3640' -draw 'roundrectangle 860,100 1176,160 12,12' -fill '#e6ebf1' -pointsize 15 -annotate +876+126 '给 start 函数加上错误处理' -annotate +876+148 '并写一个测试' \
  -fill '#2a2f37' -draw 'roundrectangle 800,180 1176,420 12,12' -fill '#c7ced8' -annotate +816+208 '好的，我会做两处修改：' -annotate +816+236 '1. 在 app.ts 中捕获启动错误' -annotate +816+262 '2. 新增 app.test.ts' \
  -fill '#1f2329' -draw 'roundrectangle 816,280 1160,400 8,8' -fill '#98c379' -pointsize 14 -annotate +830+306 '+ try {' -annotate +830+330 '+   const app = serve({ port });' -fill '#e06c75' -annotate +830+354 '- const app = serve({ port });' -fill '#98c379' -annotate +830+378 '+ } catch (e) { ... }' \
  -fill '#2f3640' -draw 'roundrectangle 800,720 1176,780 12,12' -fill '#7d8693' -pointsize 15 -annotate +816+756 '输入问题，或用 @ 引用文件…' \
  -fill '#e58b56' -draw 'roundrectangle 1130,732 1166,768 8,8' \
  -fill '#2b6cb0' -draw 'rectangle 0,778 780,800' -fill '#e6ebf1' -pointsize 13 -annotate +62+794 'main   TypeScript   UTF-8' \
  -depth 8 -strip "$out/setup-vscode.png"

# A desktop chat application: conversation list on the left, a conversation on the right.
convert -size 1203x801 xc:'#f7f4ee' -font "$font" \
  -fill '#ece7dd' -draw 'rectangle 0,0 1203,40' \
  -fill '#6f675b' -pointsize 15 -annotate +560+26 'Desktop' \
  -fill '#efe9df' -draw 'rectangle 0,40 260,801' -fill '#ddd5c7' -draw 'line 260,40 260,801' \
  -fill '#d97757' -draw 'roundrectangle 20,60 240,100 10,10' -fill '#ffffff' -pointsize 16 -annotate +92+86 '+ 新对话' \
  -fill '#8a8174' -pointsize 13 -annotate +24+134 '最近' \
  -fill '#e2dacb' -draw 'roundrectangle 14,146 246,180 8,8' \
  -fill '#3d3831' -pointsize 15 -annotate +28+169 '整理本周周报' -annotate +28+207 '解释一段 Python 代码' -annotate +28+243 '旅行计划清单' -annotate +28+279 '翻译产品说明' \
  -fill '#d97757' -draw 'circle 302,80 314,80' -fill '#3d3831' -pointsize 18 -annotate +326+87 '整理本周周报' \
  -fill '#ebe4d8' -draw 'roundrectangle 640,130 1160,220 16,16' -fill '#3d3831' -pointsize 16 \
  -annotate +660+162 '帮我把这些要点整理成一份周报：' -annotate +660+192 '上线登录页、修复两个缺陷、准备评审' \
  -fill '#d97757' -draw 'circle 310,262 322,262' \
  -fill '#3d3831' -annotate +340+268 '好的，这是整理后的周报：' \
  -fill '#ffffff' -draw 'roundrectangle 340,290 1000,520 14,14' -fill '#3d3831' -pointsize 17 -annotate +364+326 '本周工作总结' \
  -pointsize 15 -annotate +364+362 '• 完成：登录页上线，支持手机号登录' -annotate +364+392 '• 修复：支付回调超时、列表分页错误' -annotate +364+422 '• 准备：下周一的设计评审材料' \
  -fill '#8a8174' -annotate +364+466 '下周计划：接入统计面板，完善测试' \
  -fill '#ffffff' -stroke '#ddd5c7' -draw 'roundrectangle 300,680 1170,770 18,18' -stroke none \
  -fill '#9a9184' -pointsize 16 -annotate +326+716 '回复…' \
  -fill '#d97757' -draw 'roundrectangle 1118,716 1154,752 10,10' \
  -fill '#8a8174' -pointsize 13 -annotate +326+754 '附件   工具' \
  -depth 8 -strip "$out/setup-desktop.png"
identify "$out"/setup-*.png
