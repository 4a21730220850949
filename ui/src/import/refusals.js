// Which field a refusal of the native side concerns, so the page shows it there. Pure.
// The texts are the native side's own; anything unknown belongs to the start button.

const byPrefix = [
  ['请选择目标文件夹', 'root'],
  ['请选择可用的导入总文件夹', 'root'],
  ['默认导入文件夹不存在或硬盘未连接', 'root'],
  ['导入总目录不能与存储卡来源目录相同或互相包含', 'root'],
  ['这个导出子文件夹中已有本次源照片', 'root'],
  ['保存文件夹包含本次原片', 'root'],
  ['保存文件夹不存在或硬盘已断开', 'root'],
  ['新文件夹的保存位置不可用', 'root'],
  ['导入目录结构无效或包含重名目标', 'session'],
  ['请输入有效文件夹名称', 'session'],
  ['请填写有效的存储卡文件夹名称', 'session'],
  ['不同存储卡的文件夹名称不能相同', 'session'],
  ['文件夹已存在', 'session'],
  ['备份', 'backup'],
  ['没有需要复制的照片', 'photos'],
  ['无法读取原片', 'photos'],
  ['已有两个复制任务', 'start'],
  ['此任务与正在复制的目录重叠', 'start'],
  ['已有复制任务', 'start'],
];

export function refusalField(message) {
  for (const [prefix, field] of byPrefix) if (message.startsWith(prefix)) return field;
  return 'start';
}
